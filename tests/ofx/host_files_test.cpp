// The test host's command line with PAM files, the format every build of it
// reads and writes (the Windows build has no other): a PAM frame holds the
// output that the PNG or EXR frame of the same render is made from, and an
// RGB input renders the frames of the same image with its alpha full, in the
// contexts where the plug-in reads RGB itself and where the host maps it.

#include "../cli/test_support.h"
#include "cli/base/image.h"
#include "cli/frames/exr_io.h"
#include "cli/frames/frame_file.h"
#include "cli/frames/png_io.h"
#include "common/pixel_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pointillo::test {
namespace {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr int kFrames = 4;

// A soft disc over a band (every kind of alpha), or the same colours opaque.
StraightImage source(bool opaque) {
    StraightImage image = make_straight_image(kWidth, kHeight, 8);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint16_t* px = &image.samples[(static_cast<size_t>(y) * kWidth + x) * 4];
            const double d = std::hypot(x - 30.5, y - 22.5);
            const double a = std::max(std::clamp((18.0 - d) / 3.0, 0.0, 1.0), y > 36 ? 0.5 : 0.0);
            px[0] = static_cast<uint16_t>(40 + x * 3);
            px[1] = static_cast<uint16_t>(220 - y * 4);
            px[2] = static_cast<uint16_t>((x * y) % 256);
            px[3] = opaque ? 255 : static_cast<uint16_t>(std::lround(a * 255.0));
        }
    }
    return image;
}

// The image as an 8-bit PAM file: RGB_ALPHA, or RGB alone.
std::vector<uint8_t> pam_file(const StraightImage& image, bool rgb) {
    const std::string header = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                               std::to_string(image.height) + "\nDEPTH " + (rgb ? "3" : "4") +
                               "\nMAXVAL 255\n# a comment\nTUPLTYPE " +
                               (rgb ? "RGB" : "RGB_ALPHA") + "\nENDHDR\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    for (std::size_t i = 0; i < image.samples.size(); ++i) {
        if (!rgb || i % 4 != 3) {
            out.push_back(static_cast<uint8_t>(image.samples[i]));
        }
    }
    return out;
}

// A frame the host wrote with --pam: its samples r, g, b, a as numbers (the
// bits of a float at depth 32).
std::vector<uint32_t> pam_samples(const std::vector<uint8_t>& bytes, int sample_bytes) {
    const std::string end = "ENDHDR\n";
    const auto at = std::search(bytes.begin(), bytes.end(), end.begin(), end.end());
    EXPECT_NE(at, bytes.end());
    std::vector<uint32_t> samples;
    for (auto p = at + static_cast<std::ptrdiff_t>(end.size()); p + sample_bytes <= bytes.end();
         p += sample_bytes) {
        uint32_t v = 0;
        for (int b = 0; b < sample_bytes; ++b) {
            v = v << 8 | p[b];
        }
        samples.push_back(v);
    }
    return samples;
}

class OfxHostFiles : public ::testing::Test {
  protected:
    TempDir dir;

    // Renders the transition (or, with a single input, the filter) with
    // particles; false when the host fails.
    bool render(const std::string& context, const std::vector<std::string>& inputs, int depth,
                bool pam, const std::string& out) {
        const bool filter = inputs.size() == 1;
        std::string command = std::string("\"") + POINTILLO_OFX_HOST + "\" \"" +
                              POINTILLO_OFX_BUNDLE + "\" --plugin " +
                              (filter ? "org.pointillo.Filter" : "org.pointillo.Transition") +
                              " --context " + context;
        for (const std::string& input : inputs) {
            command += " --input \"" + (dir / input).string() + "\"";
        }
        command += " --fps 25 --frames " + std::to_string(kFrames) +
                   " --param Spacing=4 --param \"Enable Additional Particles=1\""
                   " --param \"Emission Rate (per second)=900\" --depth " +
                   std::to_string(depth) + (pam ? " --pam" : "") + " -o \"" + (dir / out).string() +
                   "\"";
        if (filter) {
            command += " --param \"Progress=0@0,1@" + std::to_string(kFrames - 1) + "\"";
        }
        return std::system((command + " > \"" + (dir / out).string() + ".log\" 2>&1").c_str()) == 0;
    }

    std::vector<uint8_t> frame(const std::string& out, int n, const std::string& extension) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.", n);
        return read_bytes(dir / out / (name + extension));
    }
};

TEST_F(OfxHostFiles, PamFramesHoldTheOutputThePngAndExrFramesAreMadeFrom) {
    write_bytes(dir / "disc.png", encode_png(source(false)));
    write_bytes(dir / "opaque.png", encode_png(source(true)));
    for (int depth : {8, 16, 32}) {
        const std::string what = "depth " + std::to_string(depth);
        const std::string files = "files_" + std::to_string(depth);
        const std::string pam = "pam_" + std::to_string(depth);
        ASSERT_TRUE(render("transition", {"disc.png", "opaque.png"}, depth, false, files)) << what;
        ASSERT_TRUE(render("transition", {"disc.png", "opaque.png"}, depth, true, pam)) << what;
        for (int n = 0; n < kFrames; ++n) {
            const auto samples = pam_samples(frame(pam, n, "pam"), depth / 8);
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(kWidth * kHeight * 4)) << what;
            if (depth == 32) {
                // The EXR holds the premultiplied floats, alpha first.
                const ArgbImage exr = decode_exr(frame(files, n, "exr"));
                ASSERT_EQ(exr.samples32.size(), samples.size()) << what;
                for (std::size_t p = 0; p < samples.size() / 4; ++p) {
                    for (std::size_t c = 0; c < 4; ++c) {
                        uint32_t bits = 0;
                        std::memcpy(&bits, &exr.samples32[p * 4 + (c + 1) % 4], 4);
                        ASSERT_EQ(samples[p * 4 + c], bits) << what << ", pixel " << p;
                    }
                }
                continue;
            }
            // The PNG holds them straight.
            const StraightImage png = decode_png(frame(files, n, "png"));
            ASSERT_EQ(png.samples.size(), samples.size()) << what;
            for (std::size_t p = 0; p < samples.size() / 4; ++p) {
                const uint32_t a = samples[p * 4 + 3];
                ASSERT_EQ(png.samples[p * 4 + 3], a) << what << ", pixel " << p;
                for (std::size_t c = 0; c < 3; ++c) {
                    const uint32_t v = samples[p * 4 + c];
                    ASSERT_EQ(png.samples[p * 4 + c],
                              depth == 8 ? unpremultiply_8(v, a) : unpremultiply_16(v, a))
                        << what << ", pixel " << p;
                }
            }
        }
    }
}

TEST_F(OfxHostFiles, AnRgbInputRendersTheImageWithItsAlphaFull) {
    write_bytes(dir / "rgb.pam", pam_file(source(true), true));
    write_bytes(dir / "rgba.pam", pam_file(source(true), false));
    write_bytes(dir / "rgba.png", encode_png(source(true)));
    write_bytes(dir / "disc.pam", pam_file(source(false), false));
    struct Row {
        const char* context;
        std::vector<std::string> rgb;
        std::vector<std::string> rgba;
    };
    // The plug-in reads RGB itself in the filter and transition contexts;
    // in the general context it asks the host for RGBA.
    const Row rows[] = {
        {"filter", {"rgb.pam"}, {"rgba.pam"}},
        {"transition", {"rgb.pam", "disc.pam"}, {"rgba.png", "disc.pam"}},
        {"general", {"disc.pam", "rgb.pam"}, {"disc.pam", "rgba.pam"}},
    };
    int n = 0;
    for (const Row& row : rows) {
        for (int depth : {8, 16, 32}) {
            const std::string what = std::string(row.context) + ", depth " + std::to_string(depth);
            const std::string rgb = "rgb_" + std::to_string(n);
            const std::string rgba = "rgba_" + std::to_string(n++);
            ASSERT_TRUE(render(row.context, row.rgb, depth, true, rgb)) << what;
            ASSERT_TRUE(render(row.context, row.rgba, depth, true, rgba)) << what;
            for (int f = 0; f < kFrames; ++f) {
                EXPECT_TRUE(frame(rgb, f, "pam") == frame(rgba, f, "pam"))
                    << what << ": frame " << f << " of the RGB input differs";
            }
        }
    }
}

TEST_F(OfxHostFiles, AnUnreadablePamInputIsRefusedByName) {
    auto cut = pam_file(source(true), false);
    cut.resize(cut.size() / 2);
    write_bytes(dir / "cut.pam", cut);
    const std::string header = "P7\nWIDTH 4\nHEIGHT 4\nDEPTH 2\nMAXVAL 255\nTUPLTYPE "
                               "GRAYSCALE_ALPHA\nENDHDR\n";
    write_bytes(dir / "grey.pam", std::vector<uint8_t>(header.begin(), header.end()));
    for (const char* input : {"cut.pam", "grey.pam"}) {
        EXPECT_FALSE(render("filter", {input}, 8, true, std::string("bad_") + input)) << input;
        const auto log = read_bytes(dir / (std::string("bad_") + input + ".log"));
        EXPECT_NE(std::string(log.begin(), log.end()).find(input), std::string::npos)
            << input << ": " << std::string(log.begin(), log.end());
    }
}

} // namespace
} // namespace pointillo::test
