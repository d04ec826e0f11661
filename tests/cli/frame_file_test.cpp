/*
 * Checks how host frames become files and how user PNGs are read back. Encoding tests feed
 * premultiplied ARGB frames (alpha first; 8-bit, 16-bit in the host's 0..32768 range, or float) to
 * encode_frame_file and decode the result. PNG expectations are therefore straight samples in R,
 * G, B, A order, and OpenEXR expectations are ARGB floats. The scalar rules (unpremultiply, widen,
 * composite over a background) are pinned with worked values first, then traced through whole
 * files. write_png builds inputs with libpng itself from a PngRecipe, so decode_png is tested on
 * files its own encoder never makes.
 */
#include "cli/frames/exr_io.h"
#include "cli/frames/frame_file.h"
#include "cli/frames/png_io.h"
#include "cli/frames/straight_8.h"
#include "test_support.h"

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <utility>
#include <zlib.h>

namespace pointillo {
namespace {

// Numbers are zero-padded to at least five digits but never cut, so 123456 keeps six. 8 and 16
// bits both give .png, and 32 bits gives .exr.
TEST(FrameFile, NamesHaveFiveDigitsAndTheDepthsExtension) {
    EXPECT_EQ(frame_file_name(0, PixelDepth::k8), "frame_00000.png");
    EXPECT_EQ(frame_file_name(123, PixelDepth::k16), "frame_00123.png");
    EXPECT_EQ(frame_file_name(7, PixelDepth::k32), "frame_00007.exr");
    EXPECT_EQ(frame_file_name(123456, PixelDepth::k8), "frame_123456.png");
}

// The rule is c x 255 / a, rounded half up and capped at 255, with alpha 0 giving 0 whatever the
// colour. For example, 200 x 255 / 100 = 510 caps to 255.
TEST(FrameFile, UnpremultiplyEightBitsRoundsHalfUpAndCaps) {
    struct Row {
        uint32_t c, a, expected;
    };
    const Row rows[] = {
        {0, 0, 0},       {10, 0, 0},  // no alpha, no colour
        {128, 255, 128}, {1, 255, 1}, // opaque: unchanged
        {100, 128, 199},              // 199.2
        {64, 128, 128},               // 127.5 rounds up
        {1, 2, 128},                  // 127.5
        {200, 100, 255},              // above alpha: capped
        {255, 255, 255},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(unpremultiply_8(row.c, row.a), row.expected) << "c " << row.c << " a " << row.a;
    }
}

// The reciprocals the PNG rows use give the division's result for every
// colour and alpha, premultiplied or not (colours above alpha included).
TEST(FrameFile, StraightWithoutDivisionMatchesUnpremultiplyEverywhere) {
    // straight_8 avoids the division, and each of the 65536 colour and alpha pairs must agree with
    // unpremultiply_8.
    const Straight8& straight = straight_8();
    int32_t wrong = 0;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            if (straight(c, a) != unpremultiply_8(c, a)) {
                ADD_FAILURE() << "colour " << c << ", alpha " << a;
                // Stops after ten mismatches so that a broken table does not flood the log.
                if (++wrong == 10) {
                    return;
                }
            }
        }
    }
}

// widen_16 maps the host's 0..32768 to 0..65535 as v x 65535 / 32768, rounded, and caps anything
// above 32768. For example, 16384 gives 32767.5 and so 32768, while 32767 gives 65533.00003 and so
// 65533.
TEST(FrameFile, SixteenBitMappingsScaleThenUnpremultiply) {
    struct Widen {
        uint32_t v, expected;
    };
    for (const Widen& row : {Widen{0, 0}, Widen{32768, 65535}, Widen{16384, 32768}, Widen{1, 2},
                             Widen{32767, 65533}, Widen{40000, 65535}}) {
        EXPECT_EQ(widen_16(row.v), row.expected) << "v " << row.v;
    }
    struct Row {
        uint32_t c, a, expected;
    };
    // This is the eight-bit rule at 65535 scale, applied to already widened values: 1 x 65535 / 3
    // = 21845 exactly, and colour 3 over alpha 2 caps.
    const Row rows[] = {
        {0, 0, 0},
        {500, 0, 0},
        {65535, 65535, 65535},
        {1, 3, 21845},         // exactly 21845
        {1, 2, 32768},         // 32767.5 rounds up
        {3, 2, 65535},         // capped
        {30000, 60000, 32768}, // 32767.5
    };
    for (const Row& row : rows) {
        EXPECT_EQ(unpremultiply_16(row.c, row.a), row.expected) << "c " << row.c << " a " << row.a;
    }
}

// Compositing adds the background scaled by what alpha leaves, c + bg x (max - a) / max, rounded
// and capped. The colour stays premultiplied, so nothing is divided. Alpha 0 shows the background
// alone, while black or full alpha leaves the colour.
TEST(FrameFile, BackgroundCompositeRule) {
    struct Row {
        uint32_t c, a, bg, expected;
    };
    const Row eight[] = {
        {0, 0, 200, 200},    {100, 128, 255, 227}, // 255 x 127 / 255 -> 127
        {77, 200, 0, 77},    {77, 255, 255, 77},   // over black or opaque: the colour itself
        {250, 10, 255, 255},                       // capped
    };
    for (const Row& row : eight) {
        EXPECT_EQ(over_background_8(row.c, row.a, row.bg), row.expected)
            << "c " << row.c << " a " << row.a << " bg " << row.bg;
    }
    // At 16 bits the background is on the 0..65535 scale (257 x 100 is 8-bit 100 widened), and
    // alpha 32768 leaves 32767 of 65535.
    const Row sixteen[] = {
        {0, 0, 65535, 65535},         {1000, 65535, 65535, 1000}, {1234, 5000, 0, 1234},
        {0, 32768, 257 * 100, 12850}, // 25700 x 32767 / 65535 = 12850.3
        {65000, 1000, 65535, 65535},
    };
    for (const Row& row : sixteen) {
        EXPECT_EQ(over_background_16(row.c, row.a, row.bg), row.expected)
            << "c " << row.c << " a " << row.a << " bg " << row.bg;
    }
}

// Height is the pixel count over width, so the bytes must hold whole rows of `width` pixels.
ArgbImage frame8(std::vector<uint8_t> argb, int32_t width) {
    ArgbImage image =
        make_argb_image(width, static_cast<int32_t>(argb.size() / 4) / width, PixelDepth::k8);
    image.samples8 = std::move(argb);
    return image;
}

TEST(FrameFile, EightBitPngHoldsStraightColourAndTheEffectsAlpha) {
    // The three pixels are opaque, alpha 128 with premultiplied colour 64, 0, 128, and fully
    // transparent. For the second, 64 x 255 / 128 = 127.5 rounds to 128 and 128 x 255 / 128 = 255.
    // The transparent pixel stays all 0.
    const ArgbImage frame = frame8({255, 10, 20, 30, 128, 64, 0, 128, 0, 0, 0, 0}, 3);
    const StraightImage png = decode_png(encode_frame_file(frame, std::nullopt));
    ASSERT_EQ(png.bits, 8);
    ASSERT_EQ(png.width, 3);
    const std::vector<uint16_t> expected = {10, 20, 30, 255, 128, 0, 255, 128, 0, 0, 0, 0};
    EXPECT_EQ(png.samples, expected);
}

// Every colour under every alpha, premultiplied or not, through the whole
// file: rows of many image-data chunks that decode to the division's values.
TEST(FrameFile, EightBitPngUnpremultipliesEveryColourAndAlpha) {
    // Row a, column c: each row holds one alpha with every colour in red, a mix in green and 255 -
    // c in blue, so colours above alpha appear in every row.
    std::vector<uint8_t> argb;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t other = (c * 7 + a) % 256;
            argb.insert(argb.end(), {static_cast<uint8_t>(a), static_cast<uint8_t>(c),
                                     static_cast<uint8_t>(other), static_cast<uint8_t>(255 - c)});
        }
    }
    const std::vector<uint8_t> file = encode_frame_file(frame8(argb, 256), std::nullopt);
    // The image data is one zlib stream whose checksum holds (zlib checks it).
    std::vector<uint8_t> stream;
    size_t idat_chunks = 0;
    // Walks the chunks after the 8-byte PNG signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, the data and a 4-byte CRC, hence the 12 added to each length.
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 |
                              size_t{file[at + 2]} << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
            ++idat_chunks;
        }
        at += 12 + length;
    }
    // More than three IDAT chunks shows the encoder splits the image data.
    EXPECT_GT(idat_chunks, 3u);
    // Each decompressed row is one filter-type byte plus 256 pixels of 4 bytes, so 256 x 1025
    // bytes in all.
    std::vector<uint8_t> rows(256u * (256u * 4u + 1u));
    uLongf size = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK);
    // uncompress must fill exactly that size: the stream holds neither fewer nor more rows.
    EXPECT_EQ(size, rows.size());
    const StraightImage png = decode_png(file);
    ASSERT_EQ(png.height, 256);
    // Input sample k + 1 becomes output sample k (R, G, B), unpremultiplied by the pixel's alpha,
    // and alpha moves unchanged to the fourth sample.
    for (size_t p = 0; p < argb.size() / 4; ++p) {
        const uint32_t a = argb[p * 4];
        for (size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(png.samples[p * 4 + k], unpremultiply_8(argb[p * 4 + 1 + k], a))
                << "pixel " << p << ", sample " << k;
        }
        ASSERT_EQ(png.samples[p * 4 + 3], a) << "pixel " << p;
    }
}

TEST(FrameFile, EightBitPngWithBackgroundIsOpaque) {
    const ArgbImage frame = frame8({255, 10, 20, 30, 128, 64, 0, 128, 0, 0, 0, 0}, 3);
    // The premultiplied colour gets the background's share added, so red is 64 + 127 = 191 and
    // blue 128 + 50 = 178. The transparent pixel becomes the background itself, and every alpha
    // becomes 255.
    const StraightImage png = decode_png(encode_frame_file(frame, Rgb8{255, 0, 100}));
    // 128 alpha: 255 x 127 / 255 = 127 under; 100 x 127 / 255 = 49.8 -> 50.
    const std::vector<uint16_t> expected = {10,       20,  30,  255, 64 + 127, 0,
                                            128 + 50, 255, 255, 0,   100,      255};
    EXPECT_EQ(png.samples, expected);
}

TEST(FrameFile, SixteenBitPngScalesTheHostRange) {
    ArgbImage frame = make_argb_image(2, 1, PixelDepth::k16);
    frame.samples16 = {32768, 32768, 16384, 0, 16384, 8192, 1, 16384};
    // Two pixels, alpha first: alpha 32768 with colour 32768, 16384, 0, then alpha 16384 with
    // 8192, 1, 16384. The first widens to 65535, 32768, 0 with alpha 65535.
    const StraightImage png = decode_png(encode_frame_file(frame, std::nullopt));
    ASSERT_EQ(png.bits, 16);
    // Pixel 2: alpha 16384 -> 32768; colour 8192 -> 16384 -> 32768 after unpremultiplying,
    // 1 -> 2 -> 4, 16384 -> 32768 -> 65535.
    const std::vector<uint16_t> expected = {65535, 32768, 0, 65535, 32768, 4, 65535, 32768};
    EXPECT_EQ(png.samples, expected);

    // Over black nothing is added, so the output is the widened premultiplied colour with no
    // unpremultiplying. For example, 8192 gives 16384 and 1 gives 2, and alpha becomes 65535.
    const StraightImage over = decode_png(encode_frame_file(frame, Rgb8{0, 0, 0}));
    const std::vector<uint16_t> premultiplied = {65535, 32768, 0, 65535, 16384, 2, 32768, 65535};
    EXPECT_EQ(over.samples, premultiplied);
}

TEST(FrameFile, PngRoundTripsEveryValue) {
    for (const int32_t bits : {8, 16}) {
        StraightImage image = make_straight_image(256, 3, bits);
        // Every 8-bit value appears. At 16 bits, (i x 257 + i / 7) mod 65536 varies both bytes of
        // each sample.
        for (size_t i = 0; i < image.samples.size(); ++i) {
            image.samples[i] =
                static_cast<uint16_t>(bits == 8 ? i % 256 : (i * 257 + i / 7) % 65536);
        }
        const StraightImage back = decode_png(encode_png(image));
        EXPECT_EQ(back.bits, bits);
        EXPECT_EQ(back.width, image.width);
        EXPECT_EQ(back.height, image.height);
        EXPECT_EQ(back.samples, image.samples) << bits << " bits";
        // Re-encoding the decoded image must give identical bytes.
        EXPECT_EQ(encode_png(image), encode_png(back)) << "encoding is deterministic";
    }
}

TEST(FrameFile, ExrKeepsPremultipliedFloatsBitForBit) {
    ArgbImage frame = make_argb_image(3, 2, PixelDepth::k32);
    // Pixel 0 has alpha 0 under nonzero colour, and pixel 2 holds 2.5, -0.5 and 1e-8. All of them
    // must come back bit for bit, so 32-bit frames are neither unpremultiplied nor clamped.
    const float values[] = {0.0f,      1.0f, 0.5f,  0.25f, 0.3f,  0.1f, 0.2f,  0.05f,
                            1.0f,      2.5f, -0.5f, 1e-8f, 0.75f, 0.7f, 0.01f, 0.0f,
                            0.123456f, 0.1f, 0.02f, 0.03f, 0.0f,  0.0f, 0.0f,  0.0f};
    std::copy(std::begin(values), std::end(values), frame.samples32.begin());
    const std::vector<uint8_t> bytes = encode_frame_file(frame, std::nullopt);
    ASSERT_GE(bytes.size(), 4u);
    // The magic number is stored little-endian, so its lowest byte leads.
    EXPECT_EQ(bytes[0], 0x76); // OpenEXR magic 20000630
    EXPECT_EQ(bytes[1], 0x2f);
    const ArgbImage back = decode_exr(bytes);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.samples32, frame.samples32);
    EXPECT_EQ(encode_frame_file(frame, std::nullopt), bytes) << "encoding is deterministic";
}

TEST(FrameFile, ExrWithBackgroundCompositesInFloat) {
    ArgbImage frame = make_argb_image(1, 1, PixelDepth::k32);
    frame.samples32 = {0.25f, 0.2f, 0.0f, 0.1f};
    // Alpha 0.25 leaves 0.75 for the background, whose 8-bit channels are scaled by 1 / 255. Each
    // expectation is the float expression the result must equal exactly, and alpha becomes 1.
    const ArgbImage back = decode_exr(encode_frame_file(frame, Rgb8{255, 51, 0}));
    EXPECT_EQ(back.samples32[0], 1.0f);
    EXPECT_EQ(back.samples32[1], 0.2f + 1.0f * 0.75f);
    EXPECT_EQ(back.samples32[2], 0.0f + 51.0f / 255.0f * 0.75f);
    EXPECT_EQ(back.samples32[3], 0.1f);
}

// ---- Decoding the PNG variants a user may hand in ------------------------------

struct PngRecipe {
    // The defaults make a 1 x 1 8-bit RGBA image. rows must match width, bits and colour type,
    // since libpng reads them as given.
    uint32_t width = 1;
    uint32_t height = 1;
    int bits = 8;
    int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    bool interlaced = false;
    std::vector<std::vector<uint8_t>> rows; // as stored: big-endian, packed
    std::vector<png_color> palette;
    // One alpha per palette entry; entries past its end stay opaque, as the palette case shows.
    std::vector<uint8_t> trns_alpha; // palette transparency
    // Only when this is set is `key` written as the colour key for grey or RGB images.
    bool trns_color = false;
    png_color_16 key{};
};

// This is libpng's write callback: it appends each block to the vector that write_png passes as
// the I/O pointer.
void append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Returns the whole file in memory. On a libpng error it records a test failure and returns no
// bytes.
std::vector<uint8_t> write_png(const PngRecipe& recipe) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Row pointers are gathered before setjmp, so nothing the error path relies on changes between
    // setjmp and a jump back.
    std::vector<png_bytep> rows;
    for (const auto& row : recipe.rows) {
        rows.push_back(const_cast<png_bytep>(row.data()));
    }
    // libpng reports errors by a longjmp back here, and the structures are freed before returning.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test image";
        return {};
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bits, recipe.color_type,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!recipe.palette.empty()) {
        png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
    }
    if (!recipe.trns_alpha.empty() || recipe.trns_color) {
        // Palette alphas and a colour key share one call; whichever is unused is passed as null.
        png_set_tRNS(png, info, recipe.trns_alpha.empty() ? nullptr : recipe.trns_alpha.data(),
                     static_cast<int>(recipe.trns_alpha.size()),
                     recipe.trns_color ? &recipe.key : nullptr);
    }
    png_write_info(png, info);
    // png_write_image runs the Adam7 passes itself when interlacing is set, so the rows stay in
    // plain order.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(FrameFile, OnlyWholeFilesCountAsWritten) {
    const testing_support::TempDir dir;
    for (const PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
        // Tall enough for several OpenEXR chunks of 16 lines.
        ArgbImage frame = make_argb_image(37, 50, depth);
        // Each loop fills whichever sample vector the depth uses. 16-bit samples stay within
        // 0..32768 and floats within 0..1.
        for (size_t i = 0; i < frame.samples8.size(); ++i) {
            frame.samples8[i] = static_cast<uint8_t>(i * 7);
        }
        for (size_t i = 0; i < frame.samples16.size(); ++i) {
            frame.samples16[i] = static_cast<uint16_t>(i * 131 % 32769);
        }
        for (size_t i = 0; i < frame.samples32.size(); ++i) {
            frame.samples32[i] = static_cast<float>(i % 97) / 96.0f;
        }
        const std::vector<uint8_t> bytes = encode_frame_file(frame, std::nullopt);
        const std::filesystem::path path = dir / frame_file_name(0, depth);
        testing_support::write_bytes(path, bytes);
        EXPECT_TRUE(frame_file_is_whole(path, depth)) << static_cast<int>(depth);

        // Cut anywhere (the header, the offset table, the middle, the last
        // byte) or with bytes after the end: not whole.
        for (const size_t keep : {size_t{0}, size_t{1}, size_t{8}, size_t{40}, size_t{340},
                                  bytes.size() / 2, bytes.size() - 12, bytes.size() - 1}) {
            testing_support::write_bytes(
                path,
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(keep)));
            EXPECT_FALSE(frame_file_is_whole(path, depth))
                << static_cast<int>(depth) << ": " << keep << " of " << bytes.size();
        }
        // One extra byte also fails, so the file must end exactly where its format ends.
        std::vector<uint8_t> longer = bytes;
        longer.push_back(0);
        testing_support::write_bytes(path, longer);
        EXPECT_FALSE(frame_file_is_whole(path, depth)) << static_cast<int>(depth);
    }
    // The other kind of file, a folder, nothing.
    testing_support::write_bytes(dir / "a.png",
                                 encode_frame_file(make_argb_image(2, 2, PixelDepth::k32), {}));
    EXPECT_FALSE(frame_file_is_whole(dir / "a.png", PixelDepth::k8));
    testing_support::write_bytes(dir / "a.exr",
                                 encode_frame_file(make_argb_image(2, 2, PixelDepth::k8), {}));
    EXPECT_FALSE(frame_file_is_whole(dir / "a.exr", PixelDepth::k32));
    // A folder with a frame's name and a missing path give false rather than throwing.
    std::filesystem::create_directory(dir / "folder.png");
    EXPECT_FALSE(frame_file_is_whole(dir / "folder.png", PixelDepth::k8));
    EXPECT_FALSE(frame_file_is_whole(dir / "absent.png", PixelDepth::k8));
}

// bits is 16 only for 16-bit input, and every variant comes out as four samples per pixel.
TEST(PngDecode, ExpandsEveryColourTypeToStraightRgba) {
    struct Row {
        const char* name;
        PngRecipe recipe;
        int32_t bits;
        std::vector<uint16_t> samples;
    };
    std::vector<Row> rows;
    {
        PngRecipe s; // 2-bit palette, entry 1 half transparent, entry 2 without tRNS entry
        s.width = 3;
        s.bits = 2;
        s.color_type = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        s.trns_alpha = {255, 128};
        // Sub-byte samples pack from the high bits: 00, 01, 10, then two padding bits.
        s.rows = {{0b00011000}}; // indices 0, 1, 2
        rows.push_back({"palette", s, 8, {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 255}});
    }
    {
        PngRecipe s; // 1-bit grey scales to 0 and 255
        s.width = 2;
        s.bits = 1;
        s.color_type = PNG_COLOR_TYPE_GRAY;
        // Pixel 0 is bit 1, which scales to 255; pixel 1 is 0; the remaining bits are padding.
        s.rows = {{0b10000000}};
        rows.push_back({"grey 1", s, 8, {255, 255, 255, 255, 0, 0, 0, 255}});
    }
    {
        PngRecipe s; // 16-bit grey with alpha stays 16-bit
        s.bits = 16;
        s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
        // Grey 0x1234 is copied to red, green and blue, and alpha 0x8000 is kept as is rather than
        // applied to the colour.
        s.rows = {{0x12, 0x34, 0x80, 0x00}};
        rows.push_back({"grey alpha 16", s, 16, {0x1234, 0x1234, 0x1234, 0x8000}});
    }
    {
        PngRecipe s; // 16-bit RGB gains an opaque alpha
        s.bits = 16;
        s.color_type = PNG_COLOR_TYPE_RGB;
        // The big-endian pairs are 0x0001, 0xFFFE and 0x8000, and an alpha of 0xFFFF is added.
        s.rows = {{0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00}};
        rows.push_back({"rgb 16", s, 16, {1, 0xFFFE, 0x8000, 0xFFFF}});
    }
    {
        PngRecipe s; // 8-bit RGB with a colour key
        s.width = 2;
        s.color_type = PNG_COLOR_TYPE_RGB;
        s.trns_color = true;
        s.key.red = 1;
        s.key.green = 2;
        s.key.blue = 3;
        s.rows = {{1, 2, 3, 4, 5, 6}};
        // The pixel equal to the key gets alpha 0 but keeps its colour; the other pixel is opaque.
        rows.push_back({"rgb key", s, 8, {1, 2, 3, 0, 4, 5, 6, 255}});
    }
    {
        PngRecipe s; // Adam7 interlaced RGBA reads like the plain image
        s.width = 3;
        s.height = 3;
        s.interlaced = true;
        std::vector<uint16_t> expected;
        for (uint8_t y = 0; y < 3; ++y) {
            std::vector<uint8_t> row;
            for (uint8_t x = 0; x < 3; ++x) {
                for (uint8_t c = 0; c < 4; ++c) {
                    // y x 40 + x x 10 + c gives every sample a distinct value, at most 103, so any
                    // pixel misplaced by deinterlacing shows.
                    const uint8_t v = static_cast<uint8_t>(y * 40 + x * 10 + c);
                    row.push_back(v);
                    expected.push_back(v);
                }
            }
            s.rows.push_back(row);
        }
        rows.push_back({"interlaced", s, 8, expected});
    }
    for (const Row& row : rows) {
        const StraightImage image = decode_png(write_png(row.recipe));
        EXPECT_EQ(image.bits, row.bits) << row.name;
        EXPECT_EQ(image.width, static_cast<int32_t>(row.recipe.width)) << row.name;
        EXPECT_EQ(image.samples, row.samples) << row.name;
    }
}

// Half a file, a flipped header byte, plain text and no bytes at all must each throw
// std::runtime_error rather than return an image.
TEST(PngDecode, RefusesBrokenFiles) {
    StraightImage image = make_straight_image(4, 4, 8);
    const std::vector<uint8_t> good = encode_png(image);
    const std::vector<uint8_t> truncated(good.begin(),
                                         good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
    std::vector<uint8_t> corrupt = good;
    // Byte 20 is the first byte of the height: 8 signature bytes, then 4 of length, 4 of type and
    // 4 of width.
    corrupt[20] ^= 0xFF; // inside the header chunk: its checksum fails
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    for (const std::vector<uint8_t>* bytes : {&truncated, &std::as_const(corrupt), &text}) {
        EXPECT_THROW(decode_png(*bytes), std::runtime_error);
    }
    EXPECT_THROW(decode_png({}), std::runtime_error);
}

// libpng writes this one-row grey image 30001 pixels wide without complaint, yet decode_png must
// still refuse it.
TEST(PngDecode, RefusesImagesBeyondTheLayerLimit) {
    PngRecipe s;
    s.width = 30001;
    s.color_type = PNG_COLOR_TYPE_GRAY;
    s.rows = {std::vector<uint8_t>(30001, 0)};
    EXPECT_THROW(decode_png(write_png(s)), std::runtime_error);
}

} // namespace
} // namespace pointillo
