#include "source/source_mask.h"

#include "common/bit_cast.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace pointillo {
namespace {

// Truncates toward zero, saturating out-of-range values and sending NaN to 0,
// so the conversion is always defined.
int64_t trunc_to_int64(float v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 9.0e18f) {
        return std::numeric_limits<int64_t>::max();
    }
    if (v <= -9.0e18f) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(v);
}

int32_t saturate_int32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Coverage from an unclamped alpha: clamped to [0, 1] (NaN counts as 0, which
// a plain min/max would pass through into the integer conversion), then
// scaled and rounded in float.
constexpr uint16_t coverage_from_alpha(float alpha) {
    const float a = !(alpha > 0.0f) ? 0.0f : (alpha < 1.0f ? alpha : 1.0f);
    return static_cast<uint16_t>(static_cast<int32_t>(a * 65535.0f + 0.5f));
}

// `when ? yes : no` on floats by bit masks. A loop of these vectorises, where
// the compiler may turn ?: into a branch around an operation that could trap.
constexpr float select_bits(bool when, float yes, float no) {
    const uint32_t mask = 0u - static_cast<uint32_t>(when);
    return bit_cast<float>((bit_cast<uint32_t>(yes) & mask) | (bit_cast<uint32_t>(no) & ~mask));
}

// 1 unless coverage_from_alpha(alpha) is `coverage`, decided in float: the
// value it truncates, alpha x 65535 + 0.5 held to 0.5 .. 65535.5, is at least
// `coverage` and below `coverage` + 1 exactly when it truncates to it (a
// conversion to integer in the loop would keep it from vectorising).
constexpr uint32_t coverage_differs(float alpha, uint16_t coverage) {
    const float v = select_bits(alpha > 0.0f,
                                select_bits(alpha < 1.0f, alpha * 65535.0f + 0.5f, 65535.5f), 0.5f);
    const auto k = static_cast<float>(coverage);
    return static_cast<uint32_t>(k > v) | static_cast<uint32_t>(v >= k + 1.0f);
}

// An 8-bit alpha's coverage for all 256 values: the per-pixel formula's.
constexpr std::array<uint16_t, 256> kCoverage8 = [] {
    std::array<uint16_t, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) {
        t[i] = coverage_from_alpha(kUnit8[i]);
    }
    return t;
}();

bool has_pixels(const ConstPixelView& pixels) {
    return pixels.data != nullptr && pixels.height >= 1;
}

ColorForm form_of(PixelDepth depth) {
    return depth == PixelDepth::k16   ? ColorForm::kArgb16
           : depth == PixelDepth::k32 ? ColorForm::kStraight
                                      : ColorForm::kArgb8;
}

// Rows of the mask are sampled, and lent rows compared, in bands of this many,
// one band a piece of the host's parallel-for.
constexpr int64_t kBandRows = 16;

// The first look at every 16th row takes this many layer rows a piece.
constexpr int64_t kQuickBandRows = 256;

// Where lent pixels land: layer rows [r_begin, r_end), each from its column
// c_begin to c_end, on mask row origin.y + r from column origin.x + c_begin.
// Nothing lands for pixels without data.
struct Lent {
    ConstPixelView pixels;
    MaskOrigin origin;
    int64_t width = 0; // the mask's
    int64_t height = 0;
    int64_t c_begin = 0;
    int64_t c_end = 0;
    int64_t r_begin = 0;
    int64_t r_end = 0;

    bool lands() const { return r_begin < r_end && c_begin < c_end; }
    int64_t columns() const { return c_end - c_begin; }
    const std::byte* row(int64_t r) const {
        return pixels.data + static_cast<std::ptrdiff_t>(r) * pixels.rowbytes +
               c_begin * bytes_per_pixel(pixels.depth);
    }
    int64_t mask_y(int64_t r) const { return int64_t{origin.y} + r; }
    int64_t mask_x() const { return int64_t{origin.x} + c_begin; }
};

Lent lent_rows(int32_t output_width, int32_t output_height, const ConstPixelView& pixels,
               MaskOrigin origin) {
    Lent lent;
    lent.pixels = pixels;
    lent.origin = origin;
    lent.width = std::max(output_width, 0);
    lent.height = std::max(output_height, 0);
    if (has_pixels(pixels)) {
        lent.c_begin = std::max<int64_t>(0, -int64_t{origin.x});
        lent.c_end = std::min<int64_t>(pixels.width, lent.width - origin.x);
        lent.r_begin = std::max<int64_t>(0, -int64_t{origin.y});
        lent.r_end = std::min<int64_t>(pixels.height, lent.height - origin.y);
    }
    return lent;
}

// The colour blocks of a 32-bit mask's row, or null for a mask without a
// plane of the right size (every block then counts as coloured).
const uint8_t* color_block_row(const SourceMask& mask, int64_t y) {
    const auto per_row = color_blocks_per_row(mask.width);
    if (mask.colors.form != ColorForm::kStraight ||
        mask.color_blocks.size() != static_cast<std::size_t>(per_row * mask.height)) {
        return nullptr;
    }
    return mask.color_blocks.data() + y * per_row;
}

// Each row function writes every pixel it is given, colour included.
void sample_row_8(const std::byte* src, int64_t count, uint16_t* coverage, std::byte* colors) {
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    for (int64_t c = 0; c < count; ++c) {
        coverage[c] = kCoverage8[p[4 * c]];
    }
    std::memcpy(colors, src, static_cast<std::size_t>(count) * 4);
}

void sample_row_16(const std::byte* src, int64_t count, uint16_t* coverage, std::byte* colors) {
    for (int64_t c = 0; c < count; ++c) {
        uint16_t alpha;
        std::memcpy(&alpha, src + 8 * c, sizeof alpha);
        // The host's 16-bit white is 32768: value x 2^-15, exact in float.
        coverage[c] = coverage_from_alpha(static_cast<float>(alpha) * 0x1p-15f);
    }
    std::memcpy(colors, src, static_cast<std::size_t>(count) * 8);
}

// Also marks the colour block of every pixel whose colour is divided out.
void sample_row_32(const std::byte* src, int64_t count, uint16_t* coverage, std::byte* colors,
                   uint8_t* blocks, int64_t x) {
    for (int64_t c = 0; c < count; ++c) {
        float v[4];
        std::memcpy(v, src + 16 * c, sizeof v);
        coverage[c] = coverage_from_alpha(v[0]);
        const Rgb color = straight_color(v[0], v[1], v[2], v[3]);
        std::memcpy(colors + sizeof(Rgb) * c, &color, sizeof color);
        if (v[0] > kMinColorAlpha) {
            blocks[(x + c) / kColorBlockPixels] = 1;
        }
    }
}

// Coverage 0 and white over columns [x0, x1) of row y: an 8- or 16-bit plane
// of zeros (alpha 0) reads white, a straight plane holds white itself.
void blank_columns(SourceMask& mask, int64_t y, int64_t x0, int64_t x1) {
    if (x0 >= x1) {
        return;
    }
    const std::size_t first = static_cast<std::size_t>(y * mask.width + x0);
    const auto count = static_cast<std::size_t>(x1 - x0);
    std::memset(mask.coverage.data() + first, 0, count * sizeof(uint16_t));
    const std::size_t size = color_bytes(mask.colors.form);
    if (size == 0) {
        return; // no colour plane: every colour is white
    }
    std::byte* p = mask.colors.bytes.data() + first * size;
    if (mask.colors.form != ColorForm::kStraight) {
        std::memset(p, 0, count * size);
        return;
    }
    const Rgb white{1.0f, 1.0f, 1.0f};
    for (std::size_t k = 0; k < count; ++k) {
        std::memcpy(p + k * sizeof white, &white, sizeof white);
    }
}

// Mask rows [y0, y1) sampled whole: the lent pixels where they land, blank
// around them.
void sample_band(const Lent& lent, SourceMask& mask, int64_t y0, int64_t y1) {
    const std::size_t size = color_bytes(mask.colors.form);
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t r = y - lent.origin.y;
        const bool lands = lent.lands() && r >= lent.r_begin && r < lent.r_end;
        const int64_t x0 = lands ? lent.mask_x() : mask.width;
        const int64_t x1 = lands ? x0 + lent.columns() : mask.width;
        uint8_t* blocks = nullptr;
        if (mask.colors.form == ColorForm::kStraight) {
            const int64_t per_row = color_blocks_per_row(mask.width);
            blocks = mask.color_blocks.data() + y * per_row;
            std::memset(blocks, 0, static_cast<std::size_t>(per_row));
        }
        blank_columns(mask, y, 0, x0);
        blank_columns(mask, y, x1, mask.width);
        if (!lands) {
            continue;
        }
        const std::byte* src = lent.row(r);
        const std::size_t first = static_cast<std::size_t>(y * mask.width + x0);
        uint16_t* coverage = mask.coverage.data() + first;
        std::byte* colors = mask.colors.bytes.data() + first * size;
        switch (lent.pixels.depth) {
        case PixelDepth::k16:
            sample_row_16(src, x1 - x0, coverage, colors);
            break;
        case PixelDepth::k32:
            sample_row_32(src, x1 - x0, coverage, colors, blocks, x0);
            break;
        default:
            sample_row_8(src, x1 - x0, coverage, colors);
            break;
        }
    }
}

// A fresh mask of the lent pixels, in bands of rows.
void sample_into(const Lent& lent, ColorForm form, SourceMask& out, ParallelFor parallel) {
    SourceMask mask;
    mask.width = static_cast<int32_t>(lent.width);
    mask.height = static_cast<int32_t>(lent.height);
    const std::size_t count =
        static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height);
    mask.coverage.resize(count);
    mask.colors.form = form;
    mask.colors.bytes.resize(count * color_bytes(form));
    if (form == ColorForm::kStraight) {
        mask.color_blocks.resize(
            static_cast<std::size_t>(color_blocks_per_row(mask.width) * mask.height));
    }
    const auto bands = static_cast<int32_t>((lent.height + kBandRows - 1) / kBandRows);
    parallel(bands, [&](int32_t band) {
        const int64_t y0 = int64_t{band} * kBandRows;
        sample_band(lent, mask, y0, std::min(lent.height, y0 + kBandRows));
    });
    mask.coverage_hash = coverage_hash(mask.coverage.data(), mask.coverage.size());
    out = std::move(mask);
}

// Whether a lent row of 32-bit pixels samples to what `mask` holds from
// (x, y) on. Coverage follows from alpha alone; a colour is compared only in
// a block where the lent pixels or the kept ones have one, since elsewhere
// both are a transparent pixel's white.
bool row_matches_32(const std::byte* src, int64_t count, const SourceMask& mask, int64_t y,
                    int64_t x) {
    const uint8_t* blocks = color_block_row(mask, y);
    const std::size_t row_first = static_cast<std::size_t>(y * mask.width);
    for (int64_t c0 = 0; c0 < count;) {
        // A stretch at a time, ending where a colour block ends, each loop
        // free of branches so that it vectorises.
        const int64_t at = x + c0;
        const int64_t n = std::min<int64_t>(count - c0, kColorBlockPixels - at % kColorBlockPixels);
        const std::byte* p = src + 16 * c0;
        const std::size_t first = row_first + static_cast<std::size_t>(at);
        const uint16_t* kept = mask.coverage.data() + first;
        uint32_t differs = 0;
        uint32_t colored = 0;
        for (int64_t c = 0; c < n; ++c) {
            float a;
            std::memcpy(&a, p + 16 * c, sizeof a);
            differs |= coverage_differs(a, kept[c]);
            colored |= static_cast<uint32_t>(a > kMinColorAlpha);
        }
        if (differs != 0) {
            return false;
        }
        if (colored != 0 || blocks == nullptr || blocks[at / kColorBlockPixels] != 0) {
            // The values are those of straight_color.
            float straight[kColorBlockPixels * 3];
            for (int64_t c = 0; c < n; ++c) {
                float v[4];
                std::memcpy(v, p + 16 * c, sizeof v);
                const bool divide = v[0] > kMinColorAlpha;
                const float a = divide ? v[0] : 1.0f;
                straight[3 * c] = divide ? v[1] / a : 1.0f;
                straight[3 * c + 1] = divide ? v[2] / a : 1.0f;
                straight[3 * c + 2] = divide ? v[3] / a : 1.0f;
            }
            if (std::memcmp(straight, mask.colors.bytes.data() + first * sizeof(Rgb),
                            static_cast<std::size_t>(n) * sizeof(Rgb)) != 0) {
                return false;
            }
        }
        c0 += n;
    }
    return true;
}

// Whether lent row r samples to what `mask` holds where it lands. 8- and
// 16-bit masks keep the pixels themselves, and coverage follows from alpha.
bool row_matches(const Lent& lent, int64_t r, const SourceMask& mask) {
    const int64_t y = lent.mask_y(r);
    const int64_t x = lent.mask_x();
    if (lent.pixels.depth == PixelDepth::k32) {
        return row_matches_32(lent.row(r), lent.columns(), mask, y, x);
    }
    const std::size_t size = color_bytes(mask.colors.form);
    return std::memcmp(lent.row(r),
                       mask.colors.bytes.data() +
                           static_cast<std::size_t>(y * mask.width + x) * size,
                       static_cast<std::size_t>(lent.columns()) * size) == 0;
}

// The position of the first of `earlier` whose every landing row the lent
// ones equal, or -1. Pieces compare bands of rows; a mask found to differ
// anywhere is not compared further, which saves time but never changes the
// answer.
int32_t find_equal(std::span<const SourceMask* const> earlier, const Lent& lent,
                   ParallelFor parallel) {
    if (earlier.empty()) {
        return -1;
    }
    if (!lent.lands()) {
        return 0; // nothing lands: every mask at this placement is blank alike
    }
    std::vector<std::atomic<bool>> differs(earlier.size());
    for (std::atomic<bool>& d : differs) {
        d.store(false, std::memory_order_relaxed);
    }
    const auto compare = [&](int64_t rows_per_piece, int64_t step, int64_t offset) {
        const int64_t rows = lent.r_end - lent.r_begin;
        const auto pieces = static_cast<int32_t>((rows + rows_per_piece - 1) / rows_per_piece);
        parallel(pieces, [&](int32_t piece) {
            const int64_t r0 = lent.r_begin + int64_t{piece} * rows_per_piece;
            const int64_t r1 = std::min(lent.r_end, r0 + rows_per_piece);
            const int64_t first = r0 + ((offset - r0 % step) % step + step) % step;
            for (std::size_t k = 0; k < earlier.size(); ++k) {
                for (int64_t r = first; r < r1; r += step) {
                    if (differs[k].load(std::memory_order_relaxed)) {
                        break;
                    }
                    if (!row_matches(lent, r, *earlier[k])) {
                        differs[k].store(true, std::memory_order_relaxed);
                        break;
                    }
                }
            }
        });
    };
    const auto first_alike = [&] {
        for (std::size_t k = 0; k < earlier.size(); ++k) {
            if (!differs[k].load(std::memory_order_relaxed)) {
                return static_cast<int32_t>(k);
            }
        }
        return int32_t{-1};
    };
    // One differing row proves a mask differs: a look at every 16th row
    // first drops most masks of other sources for a sixteenth of a whole
    // comparison.
    compare(kQuickBandRows, 16, 8);
    if (first_alike() < 0) {
        return -1;
    }
    compare(kBandRows, 1, 0);
    return first_alike();
}

} // namespace

MaskOrigin mask_origin(const OutputGrid& output, const LayerPart& part) {
    // The ceiling, not rounding: half of a 101-pixel layer is 51 pixels wide.
    const int64_t sw =
        trunc_to_int64(std::ceil(output.downsample_x * static_cast<float>(part.ref_width)));
    const int64_t sh =
        trunc_to_int64(std::ceil(output.downsample_y * static_cast<float>(part.ref_height)));
    // 64-bit with saturated inputs, so absurd sizes cannot overflow; C++
    // division truncates toward zero (-3 / 2 is -1), as the centring wants.
    const int64_t w = std::clamp<int64_t>(sw, -(int64_t{1} << 40), int64_t{1} << 40);
    const int64_t h = std::clamp<int64_t>(sh, -(int64_t{1} << 40), int64_t{1} << 40);
    return MaskOrigin{saturate_int32((output.width - w) / 2 + part.left),
                      saturate_int32((output.height - h) / 2 + part.top)};
}

uint64_t coverage_hash(const uint16_t* coverage, std::size_t count) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t h = 0x14650FB0739D0383ull;
    std::size_t i = 0;
    // Four samples make one little-endian word, the first in the low bits.
    // Each sample is widened before its shift.
    for (; i + 4 <= count; i += 4) {
        const uint64_t word = static_cast<uint64_t>(coverage[i]) |
                              static_cast<uint64_t>(coverage[i + 1]) << 16 |
                              static_cast<uint64_t>(coverage[i + 2]) << 32 |
                              static_cast<uint64_t>(coverage[i + 3]) << 48;
        h = (h ^ word) * kPrime;
    }
    for (; i < count; ++i) {
        h = (h ^ static_cast<uint64_t>(coverage[i])) * kPrime;
    }
    return h;
}

MaskPlacement mask_placement(int32_t output_width, int32_t output_height,
                             const ConstPixelView& pixels, MaskOrigin origin) {
    MaskPlacement placement;
    placement.output_width = output_width;
    placement.output_height = output_height;
    placement.origin = origin;
    if (has_pixels(pixels)) {
        placement.width = pixels.width;
        placement.height = pixels.height;
        placement.depth = pixels.depth;
    }
    return placement;
}

int32_t sample_or_reuse(std::span<const SourceMask* const> earlier, int32_t output_width,
                        int32_t output_height, const ConstPixelView& pixels, MaskOrigin origin,
                        const CancelCheck& cancel, SourceMask& out, ParallelFor parallel) {
    // The polls of one loop over the layer's rows, rows outside the mask
    // included, made here first: pieces never poll.
    if (has_pixels(pixels)) {
        for (int32_t r = 0; r < pixels.height; r += 64) {
            cancel.poll();
        }
    }
    const Lent lent = lent_rows(output_width, output_height, pixels, origin);
    const int32_t found = find_equal(earlier, lent, parallel);
    if (found >= 0) {
        return found;
    }
    sample_into(lent, has_pixels(pixels) ? form_of(pixels.depth) : ColorForm::kNone, out, parallel);
    return -1;
}

SourceMask sample_source_mask(int32_t output_width, int32_t output_height,
                              const ConstPixelView& pixels, MaskOrigin origin,
                              const CancelCheck& cancel, ParallelFor parallel) {
    SourceMask mask;
    sample_or_reuse({}, output_width, output_height, pixels, origin, cancel, mask, parallel);
    return mask;
}

MaskColors straight_colors(std::size_t count, Rgb fill) {
    MaskColors colors;
    colors.form = ColorForm::kStraight;
    colors.bytes.resize(count * sizeof(Rgb));
    for (std::size_t k = 0; k < count; ++k) {
        set_color(colors, k, fill);
    }
    return colors;
}

} // namespace pointillo
