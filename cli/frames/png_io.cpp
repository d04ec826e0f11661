#include "cli/frames/png_io.h"

#include "common/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <png.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <zlib.h>

namespace pointillo {

namespace {

constexpr uint32_t kMaxSide = 30000;

// Files are read with libpng and written here. libpng reports errors by
// longjmp. The functions that call into libpng below hold no object with a destructor between
// setjmp and the calls, so the jump skips nothing; objects that own memory live in their callers.
struct PngState {
    char message[200] = "unknown libpng error";
    const uint8_t* data = nullptr; // reading
    size_t size = 0;
    size_t position = 0;
};

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_memory(png_structp png, png_bytep target, size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (length > state->size - state->position) {
        png_error(png, "file is truncated");
    }
    std::memcpy(target, state->data + state->position, length);
    state->position += length;
}

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 0;
    size_t rowbytes = 0;
};

bool read_header(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    const int bits = png_get_bit_depth(png, info);
    const int color_type = png_get_color_type(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY && bits < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (has_trns) {
        png_set_tRNS_to_alpha(png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
        png_set_add_alpha(png, bits == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    }
    if (bits == 16 && std::endian::native == std::endian::little) {
        png_set_swap(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->bits = png_get_bit_depth(png, info);
    header->rowbytes = png_get_rowbytes(png, info);
    return png_get_channels(png, info) == 4;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

std::vector<png_bytep> row_pointers(uint8_t* base, size_t rowbytes, uint32_t height) {
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        rows[y] = base + rowbytes * y;
    }
    return rows;
}

// PNG chunks of image data hold at most this much, as libpng writes them.
constexpr size_t kIdatSize = 8192;

void put_32(uint8_t* to, uint32_t value) {
    to[0] = static_cast<uint8_t>(value >> 24);
    to[1] = static_cast<uint8_t>(value >> 16);
    to[2] = static_cast<uint8_t>(value >> 8);
    to[3] = static_cast<uint8_t>(value);
}

void append(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    if (size != 0) {
        std::memcpy(out.data() + at, data, size);
    }
}

void append_chunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data,
                  size_t size) {
    uint8_t head[8];
    put_32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    append(out, head, sizeof head);
    append(out, data, size);
    uLong crc = crc32(0L, head + 4, 4);
    if (size != 0) {
        crc = crc32(crc, data, static_cast<uInt>(size));
    }
    uint8_t tail[4];
    put_32(tail, static_cast<uint32_t>(crc));
    append(out, tail, sizeof tail);
}

// The zlib stream's checksum. Filtered frames are mostly zeros, which leave
// the first sum as it is and add it to the second once a byte: eight at a
// time here. Blocks of 5552 bytes keep the sums within 32 bits.
uint32_t adler32_of(uint32_t adler, const uint8_t* bytes, size_t size) {
    constexpr uint32_t kBase = 65521;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (size != 0) {
        size_t block = std::min<size_t>(size, 5552);
        size -= block;
        for (; block >= 8; block -= 8, bytes += 8) {
            uint64_t word;
            std::memcpy(&word, bytes, 8);
            if (word == 0) {
                b += 8 * a;
                continue;
            }
            for (int i = 0; i < 8; ++i) {
                a += bytes[i];
                b += a;
            }
        }
        for (; block != 0; --block, ++bytes) {
            a += *bytes;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return b << 16 | a;
}

// Frames are mostly runs of transparent or dark pixels, and rows repeat the
// rows above them: the "up" filter with run-length deflate comes out as small
// as the default adaptive filter search at level 6 (within 1 % on the
// renderer's frames) in a fifth of the time. The stream is raw deflate
// inside the zlib header and checksum written here, so that the checksum is
// the one above. Run-length matching never looks at zlib's hash table, yet
// zlib walks it whenever its window slides, about every 32 KB of rows:
// memory level 7 halves the table (and the symbols a block holds), which
// takes a sixth off deflate's instructions for 0.1 % larger files; level 6
// would take a quarter for 1 %.
constexpr int kMemoryLevel = 7;

struct Deflater {
    z_stream stream{};
    Deflater() {
        if (deflateInit2(&stream, 1, Z_DEFLATED, -15, kMemoryLevel, Z_RLE) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~Deflater() { deflateEnd(&stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

// The zlib stream of a PNG's image data, cut into chunks of kIdatSize bytes
// as it is made.
class ImageData {
  public:
    explicit ImageData(std::vector<uint8_t>& out) : out_(out) {
        // Deflate with a 32 KB window at the fastest level.
        static constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
        emit(kZlibHeader, sizeof kZlibHeader);
    }

    void add(const uint8_t* bytes, size_t size) {
        adler_ = adler32_of(adler_, bytes, size);
        pour(bytes, size, Z_NO_FLUSH);
    }

    void finish() {
        pour(nullptr, 0, Z_FINISH);
        uint8_t adler[4];
        put_32(adler, adler_);
        emit(adler, sizeof adler);
        if (filled_ != 0) {
            append_chunk(out_, "IDAT", buffer_.data(), filled_);
        }
    }

  private:
    void pour(const uint8_t* bytes, size_t size, int flush) {
        z_stream& z = deflater_.stream;
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(size);
        for (;;) {
            z.next_out = buffer_.data() + filled_;
            z.avail_out = static_cast<uInt>(kIdatSize - filled_);
            const int result = deflate(&z, flush);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                throw std::runtime_error("deflate failed");
            }
            filled_ = kIdatSize - z.avail_out;
            if (filled_ == kIdatSize) {
                append_chunk(out_, "IDAT", buffer_.data(), filled_);
                filled_ = 0;
                continue;
            }
            if (result == Z_STREAM_END || result == Z_BUF_ERROR ||
                (flush == Z_NO_FLUSH && z.avail_in == 0)) {
                return;
            }
        }
    }

    void emit(const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            buffer_[filled_++] = bytes[i];
            if (filled_ == kIdatSize) {
                append_chunk(out_, "IDAT", buffer_.data(), filled_);
                filled_ = 0;
            }
        }
    }

    std::vector<uint8_t>& out_;
    Deflater deflater_;
    std::array<uint8_t, kIdatSize> buffer_{};
    size_t filled_ = 0;
    uint32_t adler_ = 1;
};

} // namespace

StraightImage decode_png(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        throw std::runtime_error("not a PNG file");
    }
    PngState state;
    state.data = bytes.data();
    state.size = bytes.size();
    ReadStructs s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (s.png == nullptr) {
        throw std::bad_alloc();
    }
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        throw std::bad_alloc();
    }
    png_set_read_fn(s.png, &state, read_memory);

    Header header;
    if (!read_header(s.png, s.info, &header)) {
        throw std::runtime_error(state.message);
    }
    if (!pixel_count_ok(header.width, header.height)) {
        throw std::runtime_error("image is " + std::to_string(header.width) + " x " +
                                 std::to_string(header.height) +
                                 " pixels; at most 64 megapixels are supported");
    }
    StraightImage image = make_straight_image(static_cast<int32_t>(header.width),
                                              static_cast<int32_t>(header.height), header.bits);
    std::vector<uint8_t> pixels(header.rowbytes * header.height);
    std::vector<png_bytep> rows = row_pointers(pixels.data(), header.rowbytes, header.height);
    if (!read_rows(s.png, s.info, rows.data())) {
        throw std::runtime_error(state.message);
    }
    if (header.bits == 16) {
        std::memcpy(image.samples.data(), pixels.data(), image.samples.size() * 2);
    } else {
        for (size_t i = 0; i < image.samples.size(); ++i) {
            image.samples[i] = pixels[i];
        }
    }
    return image;
}

std::vector<uint8_t> encode_png(const StraightImage& image) {
    if (image.bits != 8 && image.bits != 16) {
        throw std::invalid_argument("PNG frames have 8 or 16 bits a sample");
    }
    if (!pixel_count_ok(image.width, image.height) ||
        image.samples.size() != static_cast<size_t>(image.width) * image.height * 4) {
        throw std::invalid_argument("image buffer does not match its size");
    }
    const size_t samples = static_cast<size_t>(image.width) * 4;
    std::vector<uint8_t> out;
    encode_png_rows(
        image.width, image.height, image.bits,
        [&](int32_t y, uint8_t* row) {
            const uint16_t* from = image.samples.data() + static_cast<size_t>(y) * samples;
            for (size_t i = 0; i < samples; ++i) {
                if (image.bits == 16) {
                    row[2 * i] = static_cast<uint8_t>(from[i] >> 8);
                    row[2 * i + 1] = static_cast<uint8_t>(from[i] & 0xFF);
                } else {
                    row[i] = static_cast<uint8_t>(from[i]);
                }
            }
        },
        out);
    return out;
}

void encode_png_rows(int32_t width, int32_t height, int32_t bits,
                     const std::function<void(int32_t y, uint8_t* row)>& row,
                     std::vector<uint8_t>& out) {
    if (bits != 8 && bits != 16) {
        throw std::invalid_argument("PNG frames have 8 or 16 bits a sample");
    }
    if (!pixel_count_ok(width, height)) {
        throw std::invalid_argument("image size is out of range");
    }
    const size_t rowbytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(bits / 8);
    // The rows as the file holds them: each after its filter type, the
    // difference from the row above. Row 0 is taken against a row of zeros.
    std::vector<uint8_t> rows(3 * (rowbytes + 1));
    uint8_t* above = rows.data();
    uint8_t* current = above + rowbytes + 1;
    uint8_t* filtered = current + rowbytes + 1;

    out.clear();
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    append(out, kSignature, sizeof kSignature);
    uint8_t header[13] = {};
    put_32(header, static_cast<uint32_t>(width));
    put_32(header + 4, static_cast<uint32_t>(height));
    header[8] = static_cast<uint8_t>(bits);
    header[9] = 6; // RGBA; compression, filter method and interlacing 0
    append_chunk(out, "IHDR", header, sizeof header);

    ImageData data(out);
    filtered[0] = 2; // "up"
    for (int32_t y = 0; y < height; ++y) {
        row(y, current + 1);
        for (size_t i = 1; i <= rowbytes; ++i) {
            filtered[i] = static_cast<uint8_t>(current[i] - above[i]);
        }
        data.add(filtered, rowbytes + 1);
        std::swap(above, current);
    }
    data.finish();
    append_chunk(out, "IEND", nullptr, 0);
}

} // namespace pointillo
