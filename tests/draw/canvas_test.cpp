/*
 * Tests a point-drawing canvas: the size limits of reset_canvas, the coverage of each dot shape
 * against a direct definition, how dots combine by maximum, how particles build up by the over
 * operator, masked dots and solid fills from a source mask, and conversion of the float canvas
 * into 8-, 16- and 32-bit output with padded rows. Most checks compare bit for bit with a small
 * in-test oracle, over inputs seeded through rand01 and hash32. Many of them run once per drawing
 * form through for_each_form, so each kernel set must give the same bits. Helpers build blank or
 * seeded canvases and padded output buffers filled with a sentinel, and a poll counter counts or
 * cancels through CancelCheck.
 */
#include "common/hash.h"
#include "draw/canvas.h"
#include "draw/float_math.h"
#include "draw_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace pointillo {
namespace {

// The tests of a kernel's bits run in every drawing form the machine has.
using test::for_each_form;
using test::kAllDotShapes;
using test::pixel;

// NaN and infinity feed the softness floor, the non-finite footprint rows and the conversion
// canvas.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const Rgb kWhite{1.0f, 1.0f, 1.0f};

// Builds each test canvas only through reset_canvas, so tests start from whatever reset_canvas
// leaves; ResetClearsEarlierDrawing checks that this is all transparent.
Canvas blank(int32_t width, int32_t height) {
    Canvas canvas;
    reset_canvas(canvas, width, height);
    return canvas;
}

// The dot's coverage at pixel (j, i) straight from its definition: pixel
// centre sample, the library hypot, no footprint.
float oracle_coverage(DotShape shape, float s, float x, float y, float r, float inner, int32_t j,
                      int32_t i) {
    // Absolute offsets from the pixel centre (j + 0.5, i + 0.5) to the dot centre, so a dot at
    // 10.5 gives pixel 10 an offset of 0 and pixel 14 an offset of 4.
    const float dx = std::fabs(static_cast<float>(j) + 0.5f - x);
    const float dy = std::fabs(static_cast<float>(i) + 0.5f - y);
    float d = 0.0f;
    // Diamond measures distance as the sum of the legs, square as the larger leg, and every other
    // shape (circle, ring) as the Euclidean length, computed in double and rounded to float.
    if (shape == DotShape::kDiamond) {
        d = dx + dy;
    } else if (shape == DotShape::kSquare) {
        d = std::max(dx, dy);
    } else {
        d = static_cast<float>(std::hypot(static_cast<double>(dx), static_cast<double>(dy)));
    }
    // A linear ramp of width s centred on the edge: d == r gives 0.5, d <= r - s/2 gives 1 and d
    // >= r + s/2 gives 0; for example r 4, s 4, d 6 gives (4 - 6) / 4 + 0.5 = 0.
    float c = std::clamp((r - d) / s + 0.5f, 0.0f, 1.0f);
    // The hole's ramp rises the other way, from 0 at inner - s/2 to 1 at inner + s/2, and is
    // multiplied in; an inner radius of zero or below leaves a filled dot, which is why a ring
    // with inner 0 must equal the circle.
    if (inner > 0.0f) {
        c = c * std::clamp((d - inner) / s + 0.5f, 0.0f, 1.0f);
    }
    return c;
}

// Each row is a size and whether reset_canvas must accept it; every rejected size must throw
// runtime_error with the exact message and leave no pixels behind.
TEST(CanvasSize, LimitIs64MegapixelsAndBothSidesPositive) {
    struct Row {
        int32_t width;
        int32_t height;
        bool ok;
    };
    // 8193 x 8193 is 67,125,249 pixels, just over the 2^26 limit, and 67108865 is one over as a
    // single row or column; the last two sizes have a product that does not fit in 32 bits.
    const Row rows[] = {{1, 1, true},          {0, 1, false},
                        {1, 0, false},         {-1, 5, false},
                        {5, -1, false},        {8193, 8193, false},
                        {67108865, 1, false},  {1, 67108865, false},
                        {65536, 65536, false}, {2147483647, 2147483647, false}};
    for (const Row& row : rows) {
        Canvas canvas;
        if (row.ok) {
            EXPECT_NO_THROW(reset_canvas(canvas, row.width, row.height))
                << row.width << "x" << row.height;
        } else {
            // try/catch rather than EXPECT_THROW so the message can be compared; ADD_FAILURE is
            // reached only when nothing was thrown.
            try {
                reset_canvas(canvas, row.width, row.height);
                ADD_FAILURE() << row.width << "x" << row.height << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unsupported output dimensions")
                    << row.width << "x" << row.height;
            }
            // Checked on a fresh Canvas for each row, so an empty pixel vector here comes from the
            // rejected call alone.
            EXPECT_TRUE(canvas.pixels.empty()) << row.width << "x" << row.height;
        }
    }
}

// The largest square canvas is 1 GiB of floats; allocated once, on purpose.
TEST(CanvasSize, LargestSquareIsAccepted) {
    Canvas canvas;
    // 8192 x 8192 is exactly 2^26 pixels, the limit itself, so it must pass while 8193 x 8193
    // fails.
    ASSERT_NO_THROW(reset_canvas(canvas, 8192, 8192));
    EXPECT_EQ(canvas.pixels.size(), 8192u * 8192u);
    EXPECT_EQ(canvas.width, 8192);
    EXPECT_EQ(canvas.height, 8192);
}

TEST(CanvasSize, ResetClearsEarlierDrawing) {
    Canvas canvas = blank(8, 8);
    // A square that covers the whole 8 x 8 canvas, so reset has something to clear.
    draw_dot(canvas, DotShape::kSquare, 0.75f, 4.0f, 4.0f, 3.0f, 0.0f, 1.0f, kWhite);
    reset_canvas(canvas, 8, 8);
    EXPECT_TRUE(test::all_transparent(canvas));
}

TEST(Softness, FloorIsThreeQuartersOfAPixel) {
    // 0.4 is raised to the floor, 0.75 stays and 2.5 passes through unchanged.
    EXPECT_EQ(effective_softness(0.4f), 0.75f);
    EXPECT_EQ(effective_softness(0.75f), 0.75f);
    EXPECT_EQ(effective_softness(2.5f), 2.5f);
    // Negative and NaN inputs both come back as the floor.
    EXPECT_EQ(effective_softness(-3.0f), 0.75f);
    EXPECT_EQ(effective_softness(kNaN), 0.75f);
}

// Dot of radius 4 centred on pixel (10, 10) with softness 4, so the ramp is
// wide enough to show each shape's distance measure at a few offsets.
TEST(DotCoverage, EachShapeAtKnownOffsets) {
    for_each_form([&](const DrawKernels& kernels) {
        struct Row {
            DotShape shape;
            int32_t dx; // pixel offset from the centre pixel
            int32_t dy;
            float coverage;
        };
        // At offset (4, 4) the distance is hypot(4, 4) ≈ 5.657, so coverage is (4 - 5.657) / 4 +
        // 0.5 ≈ 0.086.
        const float circle_diag = (4.0f - static_cast<float>(std::hypot(4.0, 4.0))) / 4.0f + 0.5f;
        // Worked rows: square at (5, 0) has larger leg 5, giving (4 - 5) / 4 + 0.5 = 0.25; diamond
        // at (2, 2) sums to 4, giving 0.5; diamond at (4, 4) sums to 8 and clamps to 0; circle at
        // (6, 0) clamps to 0; the ring has inner 0, so it behaves as a circle.
        const Row rows[] = {
            {DotShape::kCircle, 0, 0, 1.0f},  {DotShape::kCircle, 4, 0, 0.5f},
            {DotShape::kCircle, 0, -4, 0.5f}, {DotShape::kCircle, 4, 4, circle_diag},
            {DotShape::kCircle, 6, 0, 0.0f},  {DotShape::kSquare, 4, 4, 0.5f},
            {DotShape::kSquare, -4, 2, 0.5f}, {DotShape::kSquare, 2, 2, 1.0f},
            {DotShape::kSquare, 5, 0, 0.25f}, {DotShape::kDiamond, 4, 0, 0.5f},
            {DotShape::kDiamond, 2, 2, 0.5f}, {DotShape::kDiamond, 4, 4, 0.0f},
            {DotShape::kDiamond, 1, 1, 1.0f}, {DotShape::kRing, 4, 0, 0.5f},
        };
        int index = 0;
        for (const Row& row : rows) {
            Canvas canvas = blank(21, 21);
            // The centre 10.5 is pixel (10, 10)'s own centre, so whole-pixel offsets are exact
            // distances and the ramp values come out as round numbers.
            draw_dot(canvas, row.shape, 4.0f, 10.5f, 10.5f, 4.0f, 0.0f, 1.0f, kWhite, kernels);
            EXPECT_FLOAT_EQ(pixel(canvas, 10 + row.dx, 10 + row.dy).alpha, row.coverage)
                << "row " << index << " shape " << row.shape;
            ++index;
        }
        // At (r, r) the square is at half coverage, the circle below it and the
        // diamond lower still.
        EXPECT_GT(0.5f, circle_diag);
        EXPECT_GT(circle_diag, 0.0f);
    });
}

TEST(DotCoverage, SmallestDotLightsCentresWithinFiveEighths) {
    Canvas canvas = blank(5, 5);
    draw_dot(canvas, DotShape::kCircle, 0.4f, 2.5f, 2.5f, 0.25f, 0.0f, 1.0f, kWhite);
    // Softness 0.4 is raised to 0.75, so the centre pixel at distance 0 gets 0.25 / 0.75 + 0.5.
    EXPECT_FLOAT_EQ(pixel(canvas, 2, 2).alpha, 0.25f / 0.75f + 0.5f); // 0.83
    // At distance 1, (0.25 - 1) / 0.75 + 0.5 = -0.5, which clamps to 0.
    EXPECT_EQ(pixel(canvas, 3, 2).alpha, 0.0f);                       // centre 1 px away
    // Centre 0.6 px away is lit, 0.65 px away is not.
    Canvas near = blank(5, 5);
    // Pixel (2, 2) has its centre at 2.5, 0.6 away, giving (0.25 - 0.6) / 0.75 + 0.5 ≈ 0.033; at
    // 0.65 away the value is ≈ -0.033. The cut lies at r + s/2 = 0.625, five eighths of a pixel.
    draw_dot(near, DotShape::kCircle, 0.75f, 2.5f, 3.1f, 0.25f, 0.0f, 1.0f, kWhite);
    EXPECT_GT(pixel(near, 2, 2).alpha, 0.0f);
    Canvas far = blank(5, 5);
    draw_dot(far, DotShape::kCircle, 0.75f, 2.5f, 3.15f, 0.25f, 0.0f, 1.0f, kWhite);
    EXPECT_EQ(pixel(far, 2, 2).alpha, 0.0f);
}

// A canvas already holding seeded pixels (alpha below 0.9, straight colour
// premultiplied), so that combining with what is there is checked too.
Canvas seeded_canvas(int32_t width, int32_t height, uint32_t seed) {
    Canvas canvas = blank(width, height);
    for (size_t k = 0; k < canvas.pixels.size(); ++k) {
        // Each pixel takes four consecutive seeds n to n + 3, and pixels step by 4, so no draw is
        // shared between pixels of one canvas; pixels whose first draw is below 0.5 stay empty.
        const uint32_t n = seed + static_cast<uint32_t>(k) * 4u;
        const float a = rand01(n) < 0.5f ? 0.0f : rand01(n + 1) * 0.9f;
        // Fields are stored as {alpha, red, green, blue}, already premultiplied: each colour is
        // alpha times a draw, and blue is fixed at half of alpha.
        canvas.pixels[k] = {a, a * rand01(n + 2), a * rand01(n + 3), a * 0.5f};
    }
    return canvas;
}

// Seeded awkward radii (negative, sub-pixel, wider than one 256-column run),
// softness and sub-pixel centres, partly outside the canvas, for every shape
// with and without a hole, over existing pixels: every pixel must equal the
// definition bit for bit (footprint clipping, the fast distance and the
// shortcuts for pixels known to be 0 or 1 included).
TEST(DotCoverage, MatchesDefinitionEverywhere) {
    for_each_form([&](const DrawKernels& kernels) {
        // Besides the negative and sub-pixel radii, 0.70710677 sits at the half-diagonal of a
        // pixel, and 170.2 gives a diameter above 256.
        const float radii[] = {-1.0f, 0.25f, 0.3f,  0.5f,   0.70710677f, 1.0f,  1.49f,
                               2.5f,  3.33f, 7.77f, 12.01f, 25.5f,       60.3f, 170.2f};
        // 300 columns, wider than one 256-column run, so the widest dots cross into a second run.
        constexpr int32_t kW = 300;
        constexpr int32_t kH = 48;
        const Rgb color{0.2f, 0.4f, 0.6f};
        int case_index = 0;
        for (const DotShape shape : kAllDotShapes) {
            for (const float radius : radii) {
                // Six cases for each shape and radius; case_index keeps counting across all of
                // them, so each case gets its own seed block of 8.
                for (int k = 0; k < 6; ++k, ++case_index) {
                    const uint32_t seed = static_cast<uint32_t>(case_index) * 8u;
                    // Centres range over [-4, kW + 4) and [-4, kH + 4), so some dots hang over an
                    // edge or lie wholly outside.
                    const float x = rand01(seed) * (kW + 8.0f) - 4.0f; // may leave the canvas
                    const float y = rand01(seed + 1) * (kH + 8.0f) - 4.0f;
                    // One case in three uses a wide softness up to 30.75; the rest stay between
                    // 0.75 and 2.75.
                    const float s = k % 3 == 0 ? 0.75f + rand01(seed + 2) * 30.0f
                                               : 0.75f + rand01(seed + 2) * 2.0f;
                    // A ring's hole is a random fraction of its radius; the other shapes get no
                    // hole.
                    const float inner = shape == DotShape::kRing ? radius * rand01(seed + 3) : 0.0f;
                    // The last case uses full opacity so that coverage 1 is hit exactly; the
                    // others range from 0.3 to 1.
                    const float opacity = k == 5 ? 1.0f : 0.3f + rand01(seed + 4) * 0.7f;
                    Canvas canvas = seeded_canvas(kW, kH, seed);
                    // A copy from before drawing, so the expected pixel can be combined with what
                    // was there.
                    const Canvas before = canvas;
                    draw_dot(canvas, shape, s, x, y, radius, inner, opacity, color, kernels);
                    for (int32_t i = 0; i < kH; ++i) {
                        for (int32_t j = 0; j < kW; ++j) {
                            const float c =
                                oracle_coverage(shape, s, x, y, radius, inner, j, i) * opacity;
                            PremultipliedPixel want = pixel(before, j, i);
                            // Combine by maximum: the pixel is replaced only when the new coverage
                            // is strictly above its alpha, so ties keep the old pixel, and a
                            // replaced pixel holds the dot colour premultiplied by the coverage.
                            if (c > want.alpha) {
                                want = {c, c * color.red, c * color.green, c * color.blue};
                            }
                            const PremultipliedPixel& got = pixel(canvas, j, i);
                            // memcmp compares bytes, so unlike == it tells -0 from 0 and one NaN
                            // from another; the result must match bit for bit.
                            ASSERT_TRUE(std::memcmp(&got, &want, sizeof(want)) == 0)
                                << "case " << case_index << " shape " << shape << " r " << radius
                                << " centre " << x << "," << y << " s " << s << " pixel " << j
                                << "," << i << ": got " << got.alpha << " want " << want.alpha;
                        }
                    }
                }
            }
        }
    });
}

// Seeded particles of every size, opacity and colour (some out of range) over
// existing pixels, against the over operator applied over each particle's
// footprint as defined.
TEST(Particles, MatchDefinitionEverywhere) {
    for_each_form([&](const DrawKernels& kernels) {
        constexpr int32_t kW = 64;
        constexpr int32_t kH = 48;
        for (uint32_t trial = 0; trial < 20; ++trial) {
            std::vector<Particle> particles;
            for (uint32_t n = 0; n < 60; ++n) {
                // Eight seeds per particle; 60 particles use 480 seeds, under the stride of 1000
                // between trials, so trials never share seeds.
                const uint32_t b = trial * 1000u + n * 8u;
                // Fields are x, y, radius, opacity and colour: radius spans -0.5 to 8.5, opacity
                // -0.2 to 1.5 and red -0.5 to 1.5, so skipped, saturating and out-of-range values
                // all occur.
                particles.push_back(
                    {rand01(b) * 72.0f - 4.0f, rand01(b + 1) * 56.0f - 4.0f,
                     rand01(b + 2) * 9.0f - 0.5f, rand01(b + 3) * 1.7f - 0.2f,
                     Rgb{rand01(b + 4) * 2.0f - 0.5f, rand01(b + 5), rand01(b + 6)}});
            }
            // Softness cycles through 0.75, 2.05, 3.35 and 4.65 with the trial.
            const float s = 0.75f + static_cast<float>(trial % 4) * 1.3f;
            Canvas got = seeded_canvas(kW, kH, trial);
            Canvas want = got;
            draw_particles(particles, kW, kH, s, got, kSerialFor, kernels);
            for (const Particle& p : particles) {
                // Same skip rule as TinyOrInvisibleParticlesAreSkipped: radius at most 0.01, or
                // opacity zero or below.
                if (p.radius <= 0.01f || p.opacity <= 0.0f) {
                    continue;
                }
                // The footprint reaches radius plus softness from the centre and is clipped to the
                // canvas; a pixel outside it would get u = 0, which leaves it as it was.
                const float reach = p.radius + s;
                const int32_t i0 = std::max(0, static_cast<int32_t>(std::floor(p.y - reach)));
                const int32_t i1 = std::min(kH - 1, static_cast<int32_t>(std::ceil(p.y + reach)));
                const int32_t j0 = std::max(0, static_cast<int32_t>(std::floor(p.x - reach)));
                const int32_t j1 = std::min(kW - 1, static_cast<int32_t>(std::ceil(p.x + reach)));
                for (int32_t i = i0; i <= i1; ++i) {
                    for (int32_t j = j0; j <= j1; ++j) {
                        const float d = static_cast<float>(
                            std::hypot(static_cast<double>(static_cast<float>(j) + 0.5f - p.x),
                                       static_cast<double>(static_cast<float>(i) + 0.5f - p.y)));
                        // Particles are always round here; the ramp times opacity is clamped
                        // again, so an opacity above 1 saturates at full coverage rather than
                        // overshooting.
                        const float u = std::clamp(
                            std::clamp((p.radius - d) / s + 0.5f, 0.0f, 1.0f) * p.opacity, 0.0f,
                            1.0f);
                        PremultipliedPixel& w = want.pixels[static_cast<size_t>(i * kW + j)];
                        // The over operator on alpha and premultiplied colour, applied in particle
                        // order so later particles lie on top; for example u 0.5 over alpha 0.5
                        // gives 0.75.
                        w.alpha = u + w.alpha * (1.0f - u);
                        w.red = w.red * (1.0f - u) + u * p.color.red;
                        w.green = w.green * (1.0f - u) + u * p.color.green;
                        w.blue = w.blue * (1.0f - u) + u * p.color.blue;
                    }
                }
            }
            ASSERT_TRUE(test::same_pixels(got, want)) << "trial " << trial;
        }
    });
}

// The edge ramp is an anti-aliased disc: summed over the canvas it covers the
// disc's area, and each pixel is close to a 16 x 16 supersampled disc.
TEST(DotCoverage, CircleAgreesWithSupersampledDisc) {
    // Each case holds radius, x and y, with off-grid centres so the edge crosses pixels at varied
    // fractions.
    const float cases[][3] = {{2.3f, 12.37f, 11.81f}, {5.7f, 15.5f, 15.0f}, {9.1f, 16.03f, 16.9f}};
    for (const auto& c : cases) {
        const float radius = c[0];
        const double x = static_cast<double>(c[1]);
        const double y = static_cast<double>(c[2]);
        const double r2 = static_cast<double>(radius) * static_cast<double>(radius);
        Canvas canvas = blank(32, 32);
        // Softness 1, just above the floor, so the ramp is one pixel wide.
        draw_dot(canvas, DotShape::kCircle, 1.0f, c[1], c[2], radius, 0.0f, 1.0f, kWhite);
        double total = 0.0;
        double worst = 0.0;
        for (int32_t i = 0; i < 32; ++i) {
            for (int32_t j = 0; j < 32; ++j) {
                int inside = 0;
                // 16 x 16 samples at the centres of a sub-grid; a pixel's true area inside the
                // disc is the fraction of samples that fall inside.
                for (int sy = 0; sy < 16; ++sy) {
                    for (int sx = 0; sx < 16; ++sx) {
                        const double px = j + (sx + 0.5) / 16.0 - x;
                        const double py = i + (sy + 0.5) / 16.0 - y;
                        inside += px * px + py * py <= r2 ? 1 : 0;
                    }
                }
                const double area = inside / 256.0;
                const double got = static_cast<double>(pixel(canvas, j, i).alpha);
                total += got;
                worst = std::max(worst, std::fabs(got - area));
            }
        }
        // The summed alpha must be within 2% of πr², and no single pixel may be off from its
        // supersampled area by 0.1 or more.
        const double disc = 3.14159265358979 * r2;
        EXPECT_NEAR(total, disc, 0.02 * disc) << "radius " << radius;
        EXPECT_LT(worst, 0.1) << "radius " << radius;
    }
}

TEST(DotCoverage, FastDistanceEqualsLibraryHypot) {
    // Seeded volume over the distances the rasterizer meets, then cases whose
    // length lies exactly on a midpoint between two floats: legs 3k and 4k
    // with k odd in (2^24/5, 2^24/3) make 5k a 25-bit odd number.
    for (uint32_t n = 0; n < 2'000'000; ++n) {
        // Legs are drawn from [0, 300), the distance range the rasterizer meets on the test
        // canvases.
        const float dx = rand01(n * 2u) * 300.0f;
        const float dy = rand01(n * 2u + 1u) * 300.0f;
        // The fast path takes dy squared as a double; it is computed here from the float dy, the
        // way the call expects it.
        const double dy2 = static_cast<double>(dy) * static_cast<double>(dy);
        // ASSERT_EQ on floats demands exact equality with hypot_f, not closeness.
        ASSERT_EQ(draw_math::hypot_fast(dx, dy, dy2), draw_math::hypot_f(dx, dy))
            << dx << " " << dy;
    }
    // k starts just above 2^24 / 5 and steps by 2, so it stays odd; 4k stays below 2^24, so both
    // legs are exact floats, while 5k is an odd 25-bit number and lies exactly halfway between two
    // floats.
    for (uint32_t k = (1u << 24) / 5u + 1u; k < (1u << 24) / 5u + 20001u; k += 2u) {
        // Scaling by 2^-20 is exact and brings the lengths to about 16 pixels without changing
        // where the midpoints fall.
        const float dx = static_cast<float>(3u * k) * 0x1p-20f;
        const float dy = static_cast<float>(4u * k) * 0x1p-20f;
        const double dy2 = static_cast<double>(dy) * static_cast<double>(dy);
        ASSERT_EQ(draw_math::hypot_fast(dx, dy, dy2), draw_math::hypot_f(dx, dy)) << k;
    }
    // Zero legs must give exactly zero.
    EXPECT_EQ(draw_math::hypot_fast(0.0f, 0.0f, 0.0), 0.0f);
}

TEST(DotCombine, OverlapKeepsMaximumNotSum) {
    Canvas canvas = blank(20, 10);
    const Rgb red{1.0f, 0.0f, 0.0f};
    // Squares of half-width 3 centred at x 8 and 11; pixel 9 (centre 9.5) is 1.5 from both, so
    // each gives full coverage times 0.6.
    draw_dot(canvas, DotShape::kSquare, 0.75f, 8.0f, 5.0f, 3.0f, 0.0f, 0.6f, red);
    draw_dot(canvas, DotShape::kSquare, 0.75f, 11.0f, 5.0f, 3.0f, 0.0f, 0.6f, red);
    // Maximum gives 0.6, where a sum would give 1.2 and the over operator 0.84.
    EXPECT_FLOAT_EQ(pixel(canvas, 9, 5).alpha, 0.6f);
    EXPECT_FLOAT_EQ(pixel(canvas, 9, 5).red, 0.6f);
}

TEST(DotCombine, TieKeepsFirstDotAndLargerCoverageRepaints) {
    Canvas canvas = blank(10, 10);
    const Rgb red{1.0f, 0.0f, 0.0f};
    const Rgb blue{0.0f, 0.0f, 1.0f};
    // The centre sits on a pixel corner, so pixel (5, 5) is ≈ 0.707 away, well inside radius 3,
    // and gets 0.6.
    draw_dot(canvas, DotShape::kCircle, 0.75f, 5.0f, 5.0f, 3.0f, 0.0f, 0.6f, red);
    draw_dot(canvas, DotShape::kCircle, 0.75f, 5.0f, 5.0f, 3.0f, 0.0f, 0.6f, blue);
    // Equal coverage does not repaint, so red stays and blue remains exactly 0.
    EXPECT_FLOAT_EQ(pixel(canvas, 5, 5).red, 0.6f);
    EXPECT_EQ(pixel(canvas, 5, 5).blue, 0.0f);
    // 0.7 beats 0.6, so the pixel is repainted wholly in blue and red drops to exactly 0.
    draw_dot(canvas, DotShape::kCircle, 0.75f, 5.0f, 5.0f, 3.0f, 0.0f, 0.7f, blue);
    EXPECT_EQ(pixel(canvas, 5, 5).red, 0.0f);
    EXPECT_FLOAT_EQ(pixel(canvas, 5, 5).blue, 0.7f);
    // A weaker dot never lowers a pixel.
    draw_dot(canvas, DotShape::kCircle, 0.75f, 5.0f, 5.0f, 3.0f, 0.0f, 0.1f, red);
    // 0.1 is below 0.7, so the pixel keeps its alpha.
    EXPECT_FLOAT_EQ(pixel(canvas, 5, 5).alpha, 0.7f);
}

TEST(DotRing, HoleIsCutAndZeroInnerRadiusIsFilled) {
    for_each_form([&](const DrawKernels& kernels) {
        Canvas ring = blank(21, 21);
        // Radius 6, hole 3, softness 1, centred on pixel (10, 10): pixel 13 is at distance 3,
        // where the hole ramp gives 0.5 and the outer ramp 1; pixel 16 is at distance 6, where the
        // outer ramp gives 0.5.
        draw_dot(ring, DotShape::kRing, 1.0f, 10.5f, 10.5f, 6.0f, 3.0f, 1.0f, kWhite, kernels);
        EXPECT_EQ(pixel(ring, 10, 10).alpha, 0.0f);       // centre: inside the hole
        EXPECT_FLOAT_EQ(pixel(ring, 13, 10).alpha, 0.5f); // on the inner edge
        EXPECT_FLOAT_EQ(pixel(ring, 15, 10).alpha, 1.0f); // in the band
        EXPECT_FLOAT_EQ(pixel(ring, 16, 10).alpha, 0.5f); // on the outer edge

        Canvas no_hole = blank(21, 21);
        Canvas circle = blank(21, 21);
        // An off-grid centre so many edge pixels take fractional values; same_pixels must still
        // find the ring with no hole identical to the circle.
        draw_dot(no_hole, DotShape::kRing, 1.0f, 10.3f, 10.7f, 6.0f, 0.0f, 1.0f, kWhite, kernels);
        draw_dot(circle, DotShape::kCircle, 1.0f, 10.3f, 10.7f, 6.0f, 0.0f, 1.0f, kWhite, kernels);
        EXPECT_TRUE(test::same_pixels(no_hole, circle));
    });
}

TEST(DotFootprint, PartlyAndWhollyOutsideTheCanvas) {
    Canvas canvas = blank(10, 10);
    // A square centred at x -1 with half-width 3: pixel 0 (centre 0.5) is 1.5 away and fully
    // covered, while pixel 3 (centre 3.5) is 4.5 away and gives (3 - 4.5) / 0.75 + 0.5 = -1.5,
    // clamped to 0.
    draw_dot(canvas, DotShape::kSquare, 0.75f, -1.0f, 5.0f, 3.0f, 0.0f, 1.0f, kWhite);
    EXPECT_FLOAT_EQ(pixel(canvas, 0, 5).alpha, 1.0f);
    EXPECT_EQ(pixel(canvas, 3, 5).alpha, 0.0f);

    // Each centre is far enough out that radius 3 plus the 0.375 half ramp never reaches the 10 x
    // 10 canvas.
    const float outside[][2] = {{-10.0f, 5.0f}, {20.0f, 5.0f}, {5.0f, -10.0f}, {5.0f, 20.0f}};
    for (const auto& xy : outside) {
        Canvas other = blank(10, 10);
        draw_dot(other, DotShape::kCircle, 0.75f, xy[0], xy[1], 3.0f, 0.0f, 1.0f, kWhite);
        EXPECT_TRUE(test::all_transparent(other)) << xy[0] << "," << xy[1];
    }
}

// A dot or particle with a non-finite number would otherwise reach the
// footprint's float-to-int conversion; it draws nothing instead.
TEST(DotFootprint, NonFiniteDotsAndParticlesDrawNothing) {
    struct Row {
        float x, y, radius, inner, opacity;
    };
    // Each row has exactly one non-finite field except the last; a NaN hole radius must blank
    // every shape, including those that take no hole.
    const Row rows[] = {
        {kNaN, 5, 3, 0, 1}, {5, kNaN, 3, 0, 1},     {5, 5, kNaN, 0, 1},  {5, 5, 3, kNaN, 1},
        {5, 5, 3, 0, kNaN}, {kInf, 5, 3, 0, 1},     {5, -kInf, 3, 0, 1}, {5, 5, kInf, 0, 1},
        {5, 5, 3, 0, kInf}, {-kInf, kInf, 3, 0, 1},
    };
    int index = 0;
    for (const Row& row : rows) {
        for (const DotShape shape : kAllDotShapes) {
            Canvas canvas = blank(10, 10);
            draw_dot(canvas, shape, 0.75f, row.x, row.y, row.radius, row.inner, row.opacity,
                     kWhite);
            EXPECT_TRUE(test::all_transparent(canvas)) << "row " << index << " shape " << shape;
        }
        // Particles have no hole; only rows with a non-finite particle number.
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.radius) ||
            !std::isfinite(row.opacity)) {
            Canvas canvas = blank(10, 10);
            // Fields x, y, radius, opacity and colour, carrying the row's non-finite values.
            const Particle particle{row.x, row.y, row.radius, row.opacity, Rgb{1.0f, 1.0f, 1.0f}};
            draw_particles(std::span<const Particle>(&particle, 1), 10, 10, 0.75f, canvas);
            EXPECT_TRUE(test::all_transparent(canvas)) << "particle row " << index;
        }
        ++index;
    }
}

TEST(DotFootprint, HugeRadiusIsClampedByTheCanvas) {
    for_each_form([&](const DrawKernels& kernels) {
        Canvas canvas = blank(7, 5);
        // A radius of 3e38 covers all 35 pixels fully; the footprint has to be clipped to the 7 x
        // 5 canvas rather than walked at full size.
        draw_dot(canvas, DotShape::kDiamond, 0.75f, 3.0f, 2.0f, 3.0e38f, 0.0f, 1.0f, kWhite,
                 kernels);
        for (const PremultipliedPixel& p : canvas.pixels) {
            EXPECT_EQ(p.alpha, 1.0f);
        }
        Canvas far = blank(7, 5);
        // Centred about 3e38 away with radius 1e38, so the dot misses the canvas; the footprint
        // bounds are huge but must still come out empty.
        draw_dot(far, DotShape::kSquare, 0.75f, -3.0e38f, 3.0e38f, 1.0e38f, 0.0f, 1.0f, kWhite,
                 kernels);
        EXPECT_TRUE(test::all_transparent(far));
    });
}

TEST(MaskedDot, CoverageAndColourComeFromTheMaskPixel) {
    // 4 x 3 mask: coverage rises along x, colour per pixel; the canvas is
    // larger, so part of the dot lies outside the mask.
    SourceMask mask = test::uniform_mask(4, 3, 0);
    // Colours start as white for all 12 pixels and are then set one by one.
    mask.colors = straight_colors(12, kWhite);
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 4; ++j) {
            // Column j gets coverage 16383 j, that is 0, 16383, 32766 and 49149, read as a
            // fraction of 65535.
            mask.coverage[i * 4 + j] = static_cast<uint16_t>(16383 * j);
            // Red rises by 0.25 per column and blue falls by 0.1 per row, so each pixel's colour
            // says where it was read.
            set_color(mask.colors, i * 4 + j, {0.25f * j, 0.5f, 1.0f - 0.1f * i});
        }
    }
    Canvas canvas = blank(8, 6);
    // A square at (3, 2) with radius 10 covers the whole 8 x 6 canvas, so the mask alone shapes
    // the result; the second group is x, y, radius and hole.
    draw_masked_dot(canvas, {DotShape::kSquare, 0.75f, true, kWhite}, {3.0f, 2.0f, 10.0f, 0.0f},
                    mask);
    for (int32_t i = 0; i < 6; ++i) {
        for (int32_t j = 0; j < 8; ++j) {
            const PremultipliedPixel& p = pixel(canvas, j, i);
            // Columns 4 and up or rows 3 and up lie outside the mask, and column 0 has mask
            // coverage 0.
            if (j >= 4 || i >= 3 || j == 0) {
                EXPECT_EQ(p.alpha, 0.0f) << j << "," << i;
                continue;
            }
            // The dot's own coverage is 1 here, so alpha is just the mask's coverage fraction.
            const float a = static_cast<float>(16383 * j) / 65535.0f;
            EXPECT_EQ(p.alpha, a) << j << "," << i;
            // Red and blue are the mask pixel's colour premultiplied by that alpha.
            EXPECT_EQ(p.red, a * (0.25f * j)) << j << "," << i;
            EXPECT_EQ(p.blue, a * (1.0f - 0.1f * i)) << j << "," << i;
        }
    }
    // Not matching colours: the dot colour, still cut by the mask.
    Canvas plain = blank(8, 6);
    const Rgb green{0.0f, 1.0f, 0.0f};
    // With matching off, the dot's green is used while the mask still cuts the coverage.
    draw_masked_dot(plain, {DotShape::kSquare, 0.75f, false, green}, {3.0f, 2.0f, 10.0f, 0.0f},
                    mask);
    EXPECT_EQ(pixel(plain, 2, 1).red, 0.0f);
    // Green equals alpha because the dot's green channel is 1.
    EXPECT_EQ(pixel(plain, 2, 1).green, pixel(plain, 2, 1).alpha);
    // Column 5 lies outside the mask, so nothing is drawn there although the dot covers it.
    EXPECT_EQ(pixel(plain, 5, 1).alpha, 0.0f);
}

// Seeded solid-phase dots over a seeded mask smaller than the canvas and over
// existing pixels, against the definition: coverage x the mask's coverage at
// the pixel, the mask's colour there (white outside), combined by maximum.
TEST(MaskedDot, MatchesDefinition) {
    for_each_form([&](const DrawKernels& kernels) {
        constexpr int32_t kW = 70;
        constexpr int32_t kH = 40;
        // A 50 x 30 mask inside a 70 x 40 canvas, so a band on the right and bottom lies outside
        // it.
        SourceMask mask = test::uniform_mask(50, 30, 0);
        mask.colors = straight_colors(50 * 30, kWhite);
        for (uint32_t k = 0; k < 50 * 30; ++k) {
            // Coverage is the low 16 bits of hash32 with an offset of 77, so values range over the
            // whole of 0 to 65535.
            mask.coverage[k] = static_cast<uint16_t>(hash32(k + 77u) & 0xFFFFu);
            set_color(mask.colors, k, {rand01(3 * k), rand01(3 * k + 1), rand01(3 * k + 2)});
        }
        for (uint32_t n = 0; n < 40; ++n) {
            const uint32_t b = n * 8u;
            // Cycles through the four shapes by dot number.
            const DotShape shape = kAllDotShapes[n % 4];
            const float x = rand01(b) * 80.0f - 5.0f;
            const float y = rand01(b + 1) * 50.0f - 5.0f;
            const float radius = rand01(b + 2) * 20.0f;
            const float inner = shape == DotShape::kRing ? radius * rand01(b + 3) : 0.0f;
            const float s = 0.75f + rand01(b + 4) * 3.0f;
            // Every third dot ignores the mask colours and uses its own.
            const bool match = n % 3 != 0;
            const Rgb dot_color{0.9f, 0.1f, 0.4f};
            Canvas canvas = seeded_canvas(kW, kH, n);
            const Canvas before = canvas;
            draw_masked_dot(canvas, {shape, s, match, dot_color}, {x, y, radius, inner}, mask,
                            kernels);
            for (int32_t i = 0; i < kH; ++i) {
                for (int32_t j = 0; j < kW; ++j) {
                    // Outside the mask the factor is 0, so c is 0 and never beats an alpha,
                    // whatever colour is chosen there.
                    const bool inside = j < 50 && i < 30;
                    const size_t m = static_cast<size_t>(i * 50 + j);
                    const float factor =
                        inside ? static_cast<float>(mask.coverage[m]) / 65535.0f : 0.0f;
                    const Rgb color =
                        !match ? dot_color : (inside ? color_at(mask.colors, m) : kWhite);
                    const float c = oracle_coverage(shape, s, x, y, radius, inner, j, i) * factor;
                    PremultipliedPixel want = pixel(before, j, i);
                    // The same strict-maximum rule as for plain dots.
                    if (c > want.alpha) {
                        want = {c, c * color.red, c * color.green, c * color.blue};
                    }
                    ASSERT_TRUE(std::memcmp(&pixel(canvas, j, i), &want, sizeof(want)) == 0)
                        << "dot " << n << " pixel " << j << "," << i;
                }
            }
        }
    });
}

TEST(SolidFill, OverwritesTheMaskAreaOnly) {
    const Rgb orange{1.0f, 0.5f, 0.0f};
    // A 3-wide, 5-high mask at coverage 32768 in orange over a 4 x 3 canvas: narrower than the
    // canvas and taller than it, with pixel 0 raised to full coverage.
    SourceMask mask = test::uniform_mask(3, 5, 32768, &orange);
    mask.coverage[0] = 65535;
    Canvas canvas = blank(4, 3);
    // A square covering the whole canvas, so every pixel holds alpha 1 before the fill.
    draw_dot(canvas, DotShape::kSquare, 0.75f, 2.0f, 1.5f, 9.0f, 0.0f, 1.0f, kWhite);
    // The fill overwrites rather than taking the maximum: pixel (1, 2) falls from 1 to the mask's
    // half coverage.
    fill_solid_source(canvas, mask, true, kWhite, {});
    // 32768 / 65535 ≈ 0.500008, not exactly one half.
    const float half = 32768.0f / 65535.0f;
    EXPECT_EQ(pixel(canvas, 0, 0).alpha, 1.0f);
    EXPECT_EQ(pixel(canvas, 1, 2).alpha, half);
    // Orange's green 0.5 is premultiplied by that coverage; its blue is 0.
    EXPECT_EQ(pixel(canvas, 1, 2).green, half * 0.5f);
    EXPECT_EQ(pixel(canvas, 1, 2).blue, 0.0f);
    // Column 3 lies beyond the mask: it keeps what was drawn before.
    EXPECT_EQ(pixel(canvas, 3, 1).alpha, 1.0f);

    // Without a colour plane matching paints white; not matching, the dot colour.
    SourceMask grey = test::uniform_mask(4, 3, 65535);
    Canvas white = blank(4, 3);
    fill_solid_source(white, grey, true, orange, {});
    // Matching with no colour plane paints white, so green is 1 although the dot colour is orange.
    EXPECT_EQ(pixel(white, 2, 2).green, 1.0f);
    Canvas dot_colored = blank(4, 3);
    // With matching off, the mask's orange is ignored and blue comes from the dot colour at half
    // coverage.
    fill_solid_source(dot_colored, mask, false, Rgb{0.0f, 0.0f, 1.0f}, {});
    EXPECT_EQ(pixel(dot_colored, 2, 2).red, 0.0f);
    EXPECT_EQ(pixel(dot_colored, 2, 2).blue, half);
}

// Seeded coverage (the extremes included) and colours, in rows long enough
// for the wide path and its tail, against the definition; with and without a
// colour plane, matching or not.
TEST(SolidFill, MatchesDefinition) {
    for_each_form([&](const DrawKernels& kernels) {
        // 39 columns is not a multiple of 2, 4, 8, 16 or 32, so any fixed-width step leaves a
        // tail.
        constexpr int32_t kW = 39;
        constexpr int32_t kH = 4;
        SourceMask mask = test::uniform_mask(kW, kH, 0);
        mask.colors = straight_colors(kW * kH, kWhite);
        for (uint32_t k = 0; k < kW * kH; ++k) {
            const uint16_t extremes[] = {0, 1, 65534, 65535};
            // Every fifth pixel cycles through 0, 1, 65534 and 65535; the rest take hashed values.
            mask.coverage[k] =
                k % 5 == 0 ? extremes[(k / 5) % 4] : static_cast<uint16_t>(hash32(k) & 0xFFFFu);
            // Red spans -0.5 to 1.5, so out-of-range colours are stored too.
            set_color(mask.colors, k,
                      {rand01(3 * k) * 2.0f - 0.5f, rand01(3 * k + 1), rand01(3 * k + 2)});
        }
        const Rgb dot_color{0.3f, 0.6f, 0.9f};
        // Variant 0 matches straight colours, 1 does not match, 2 matches with the colour plane
        // cleared, and 3 and 4 match colours stored as 8- and 16-bit ARGB bytes.
        for (int variant = 0; variant < 5; ++variant) {
            SourceMask m = mask;
            if (variant == 2) {
                // The expectation below reads colours through the same color_at, so the empty
                // plane is judged by whatever color_at returns for it.
                m.colors = MaskColors{};
            }
            // The colours kept as a source's own 8- or 16-bit pixels, alpha 0
            // among them: formed into straight colours as the fill reads them.
            if (variant >= 3) {
                m.colors.form = variant == 3 ? ColorForm::kArgb8 : ColorForm::kArgb16;
                // One color_bytes-sized record per mask pixel.
                m.colors.bytes.resize(static_cast<size_t>(kW * kH) * color_bytes(m.colors.form));
                for (size_t b = 0; b < m.colors.bytes.size(); ++b) {
                    const uint32_t h = hash32(static_cast<uint32_t>(b) + 991u);
                    // Bytes whose hash is a multiple of 7 are set to zero, which puts zero
                    // channels, alpha among them, into some pixels.
                    m.colors.bytes[b] = static_cast<std::byte>(h % 7 == 0 ? 0u : h & 0xFFu);
                }
            }
            const bool match = variant != 1;
            Canvas canvas = blank(kW, kH);
            // A blank canvas, since the fill overwrites and leaves nothing to combine with.
            fill_solid_source(canvas, m, match, dot_color, {}, kSerialFor, kernels);
            for (int32_t k = 0; k < kW * kH; ++k) {
                const float a = static_cast<float>(m.coverage[static_cast<size_t>(k)]) / 65535.0f;
                Rgb c = dot_color;
                if (match) {
                    c = color_at(m.colors, static_cast<size_t>(k));
                }
                // Expected pixel: the coverage fraction with the chosen colour premultiplied.
                const PremultipliedPixel want{a, a * c.red, a * c.green, a * c.blue};
                ASSERT_TRUE(
                    std::memcmp(&canvas.pixels[static_cast<size_t>(k)], &want, sizeof(want)) == 0)
                    << "variant " << variant << " pixel " << k;
            }
        }
    });
}

// Counts polls and answers true on exactly the call numbered cancel_at; the default -1 never
// matches, so that counter only counts.
struct PollCounter {
    int calls = 0;
    int cancel_at = -1; // answer true on this call (0-based)
    // A plain function for CancelCheck, which carries a function pointer and a void* user; the
    // cast recovers the counter.
    static bool poll(void* user) {
        auto* self = static_cast<PollCounter*>(user);
        // Post-increment compares the count from before this call, so cancel_at 0 cancels on the
        // first call.
        return self->calls++ == self->cancel_at;
    }
    // Hands out a pointer to this counter, so the counter must outlive the fill or conversion that
    // polls it.
    CancelCheck check() { return {&PollCounter::poll, this}; }
};

TEST(SolidFill, PollsEverySixtyFourRowsAndCancels) {
    // The mask has 130 rows and the canvas 200, and three polls (rows 0, 64 and 128) follow the
    // mask's rows; the canvas's 200 rows would give four.
    SourceMask mask = test::uniform_mask(3, 130, 65535);
    Canvas canvas = blank(3, 200);
    PollCounter counter;
    fill_solid_source(canvas, mask, false, kWhite, counter.check());
    EXPECT_EQ(counter.calls, 3); // rows 0, 64, 128

    PollCounter cancelling;
    // Cancels on the second poll, the one at row 64.
    cancelling.cancel_at = 1;
    try {
        fill_solid_source(canvas, mask, false, kWhite, cancelling.check());
        ADD_FAILURE() << "not cancelled";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Render cancelled");
    }
    // Exactly two polls: the fill stops at the poll that cancelled.
    EXPECT_EQ(cancelling.calls, 2);
}

TEST(Particles, AccumulateByTheOverOperator) {
    for_each_form([&](const DrawKernels& kernels) {
        Canvas canvas = blank(9, 9);
        // Radius 2 and opacity 0.5 in red, centred on pixel (4, 4), which it covers fully at 0.5.
        const Particle particle{4.5f, 4.5f, 2.0f, 0.5f, Rgb{1.0f, 0.0f, 0.0f}};
        const std::vector<Particle> two{particle, particle};
        draw_particles(two, 9, 9, 0.75f, canvas, kSerialFor, kernels);
        const PremultipliedPixel& p = pixel(canvas, 4, 4);
        EXPECT_FLOAT_EQ(p.alpha, 0.75f); // 0.5 + 0.5 x 0.5
        EXPECT_FLOAT_EQ(p.red, 0.75f);
        EXPECT_EQ(p.green, 0.0f);

        // Over an existing dot: the dot's colour shows through.
        Canvas over = blank(9, 9);
        // A blue dot that covers pixel (4, 4) fully, so alpha starts at 1.
        draw_dot(over, DotShape::kCircle, 0.75f, 4.5f, 4.5f, 3.0f, 0.0f, 1.0f, Rgb{0, 0, 1},
                 kernels);
        // Over it, 0.25 green gives alpha 0.25 + 1 × 0.75 = 1, green 0.25 and blue 1 × 0.75.
        const Particle green{4.5f, 4.5f, 2.0f, 0.25f, Rgb{0.0f, 1.0f, 0.0f}};
        draw_particles(std::span<const Particle>(&green, 1), 9, 9, 0.75f, over, kSerialFor,
                       kernels);
        EXPECT_FLOAT_EQ(pixel(over, 4, 4).alpha, 1.0f);
        EXPECT_FLOAT_EQ(pixel(over, 4, 4).green, 0.25f);
        EXPECT_FLOAT_EQ(pixel(over, 4, 4).blue, 0.75f);
    });
}

TEST(Particles, TinyOrInvisibleParticlesAreSkipped) {
    // Radius exactly 0.01 is skipped as well (the test is at most, not below), along with a
    // negative radius and zero or negative opacity.
    const Particle skipped[] = {{4.5f, 4.5f, 0.01f, 1.0f, kWhite},
                                {4.5f, 4.5f, -2.0f, 1.0f, kWhite},
                                {4.5f, 4.5f, 2.0f, 0.0f, kWhite},
                                {4.5f, 4.5f, 2.0f, -0.5f, kWhite}};
    for (const Particle& particle : skipped) {
        Canvas canvas = blank(9, 9);
        draw_particles(std::span<const Particle>(&particle, 1), 9, 9, 0.75f, canvas);
        EXPECT_TRUE(test::all_transparent(canvas)) << particle.radius << " " << particle.opacity;
    }
    // Opacity above 1 saturates at full coverage; softness has its floor, so
    // the pixel one radius away is at half the ramp.
    Canvas canvas = blank(9, 9);
    const Particle strong{4.5f, 4.5f, 1.0f, 1.5f, kWhite};
    // Softness 0 is raised to 0.75 and opacity 1.5 clamps: pixel 5 at distance 1 gives 0.5 × 1.5 =
    // 0.75, and pixel 6 at distance 2 gives (1 - 2) / 0.75 + 0.5 < 0, clamped to 0.
    draw_particles(std::span<const Particle>(&strong, 1), 9, 9, 0.0f, canvas);
    EXPECT_EQ(pixel(canvas, 4, 4).alpha, 1.0f);
    EXPECT_EQ(pixel(canvas, 5, 4).alpha, 0.75f);
    EXPECT_EQ(pixel(canvas, 6, 4).alpha, 0.0f);
}

// Output world with padded rows, filled with a sentinel so writes past a
// row's pixels show up.
struct World {
    // The view points into this buffer, so a copied World would still point at the original bytes.
    std::vector<std::byte> bytes;
    PixelView view;
};

World make_world(int32_t width, int32_t height, PixelDepth depth, std::ptrdiff_t padding) {
    World world;
    // Padding bytes are added after each row's pixels; for example 5 pixels of 4 bytes plus 7 give
    // a 27-byte row.
    const std::ptrdiff_t rowbytes = width * bytes_per_pixel(depth) + padding;
    // Every byte starts as the 0xAB sentinel, so any write into padding can be seen.
    world.bytes.assign(static_cast<size_t>(rowbytes * height), std::byte{0xAB});
    world.view = {world.bytes.data(), width, height, rowbytes, depth};
    return world;
}

template <class T> T read_channel(const World& world, int32_t x, int32_t y, int channel) {
    T value;
    // Pixels hold four channels of T; memcpy reads at any offset, since rows such as 27 bytes
    // leave values unaligned.
    std::memcpy(&value,
                world.bytes.data() + y * world.view.rowbytes +
                    (x * 4 + channel) * static_cast<std::ptrdiff_t>(sizeof(T)),
                sizeof(T));
    return value;
}

bool padding_untouched(const World& world) {
    // Bytes from the end of each row's pixels up to rowbytes are padding and must still hold the
    // sentinel.
    const std::ptrdiff_t used = world.view.width * bytes_per_pixel(world.view.depth);
    for (int32_t y = 0; y < world.view.height; ++y) {
        for (std::ptrdiff_t b = used; b < world.view.rowbytes; ++b) {
            if (world.bytes[static_cast<size_t>(y * world.view.rowbytes + b)] != std::byte{0xAB}) {
                return false;
            }
        }
    }
    return true;
}

// A 3 x 2 canvas with telling values: full, half, over-range, negative, NaN.
Canvas conversion_canvas() {
    Canvas canvas = blank(3, 2);
    // Fields in order alpha, red, green, blue, as the conversion reads them: channel 0 is alpha.
    canvas.pixels[0] = {1.0f, 1.0f, 1.0f, 1.0f};
    canvas.pixels[1] = {0.5f, 0.25f, 0.0f, 0.5f};
    // Red above range, green negative and blue NaN, to test both clamps and NaN.
    canvas.pixels[2] = {1.0f, 2.5f, -0.5f, kNaN};
    // Values close to rounding steps: 0.003 and 0.999 land just off a step at both depths.
    canvas.pixels[3] = {0.2f, 0.1f, 0.003f, 0.999f};
    canvas.pixels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    canvas.pixels[5] = {0.75f, 0.75f, 0.75f, 0.75f};
    return canvas;
}

TEST(Conversion, EightBitsRoundAndClamp) {
    for_each_form([&](const DrawKernels& kernels) {
        const Canvas canvas = conversion_canvas();
        // The 5 x 3 output is larger than the 3 x 2 canvas; rows such as (3, 0) and (1, 2) check
        // that the uncovered part is written as 0.
        World world = make_world(5, 3, PixelDepth::k8, 7); // larger than the canvas
        convert_canvas(canvas, world.view, {}, kSerialFor, kernels);
        struct Row {
            int32_t x, y, channel, value;
        };
        // Traced: 0.5 × 255 + 0.5 = 128, 0.25 gives 64.25 → 64, 0.2 gives 51, 0.003 gives 1.265 →
        // 1, 0.999 gives 255.245 → 255, 0.75 gives 191.75 → 191, and NaN gives 0.
        const Row rows[] = {{0, 0, 0, 255}, {0, 0, 3, 255}, {1, 0, 0, 128}, {1, 0, 1, 64},
                            {2, 0, 1, 255}, {2, 0, 2, 0},   {2, 0, 3, 0},   {0, 1, 0, 51},
                            {0, 1, 2, 1},   {0, 1, 3, 255}, {2, 1, 1, 191}, {3, 0, 0, 0},
                            {4, 2, 3, 0},   {1, 2, 0, 0}};
        for (const Row& row : rows) {
            EXPECT_EQ(read_channel<uint8_t>(world, row.x, row.y, row.channel), row.value)
                << "pixel " << row.x << "," << row.y << " channel " << row.channel;
        }
        EXPECT_TRUE(padding_untouched(world));
    });
}

TEST(Conversion, SixteenBitsWhiteIs32768) {
    for_each_form([&](const DrawKernels& kernels) {
        const Canvas canvas = conversion_canvas();
        World world = make_world(4, 3, PixelDepth::k16, 6);
        convert_canvas(canvas, world.view, {}, kSerialFor, kernels);
        struct Row {
            int32_t x, y, channel, value;
        };
        // At 16 bits the scale is 32768: 0.25 gives 8192, 0.003 gives 98.8 → 98, 0.999 gives
        // 32735.7 → 32735, and 1 gives 32768.
        const Row rows[] = {{0, 0, 0, 32768}, {0, 0, 2, 32768}, {1, 0, 0, 16384}, {1, 0, 1, 8192},
                            {2, 0, 1, 32768}, {2, 0, 2, 0},     {2, 0, 3, 0},     {0, 1, 2, 98},
                            {0, 1, 3, 32735}, {3, 1, 0, 0},     {2, 2, 3, 0}};
        for (const Row& row : rows) {
            EXPECT_EQ(read_channel<uint16_t>(world, row.x, row.y, row.channel), row.value)
                << "pixel " << row.x << "," << row.y << " channel " << row.channel;
        }
        EXPECT_TRUE(padding_untouched(world));
    });
}

TEST(Conversion, FloatStoresValuesUnchanged) {
    const Canvas canvas = conversion_canvas();
    // The output is only 2 x 1, so only the part of the canvas that fits is written.
    World world = make_world(2, 1, PixelDepth::k32, 12); // smaller than the canvas
    convert_canvas(canvas, world.view, {});
    EXPECT_EQ(read_channel<float>(world, 1, 0, 0), 0.5f);
    EXPECT_EQ(read_channel<float>(world, 1, 0, 1), 0.25f);
    Canvas over = conversion_canvas();
    World wide = make_world(4, 2, PixelDepth::k32, 4);
    convert_canvas(over, wide.view, {});
    EXPECT_EQ(read_channel<float>(wide, 2, 0, 1), 2.5f);
    EXPECT_EQ(read_channel<float>(wide, 2, 0, 2), -0.5f);
    EXPECT_TRUE(std::isnan(read_channel<float>(wide, 2, 0, 3)));
    // Column 3 lies beyond the 3-wide canvas and is written as 0.
    EXPECT_EQ(read_channel<float>(wide, 3, 1, 0), 0.0f);
    EXPECT_TRUE(padding_untouched(world));
    EXPECT_TRUE(padding_untouched(wide));
}

// Seeded values, including the awkward ones (NaN, infinities, negative zero,
// values just either side of a rounding step), in rows long enough for the
// wide paths and their tails, against the definition.
TEST(Conversion, MatchesDefinitionOnSeededValues) {
    for_each_form([&](const DrawKernels& kernels) {
        const float awkward[] = {kNaN,       kInf,       -kInf,           -0.0f,
                                 0.0f,       1.0f,       1.0000001f,      0.99999994f,
                                 0.5f / 255, 1.5f / 255, 0.5f / 32768,    2.5f / 32768,
                                 -1e-30f,    1e-30f,     127.5f / 255.0f, 16383.5f / 32768.0f};
        constexpr int32_t kW = 37;
        constexpr int32_t kH = 5;
        Canvas canvas = blank(kW, kH);
        // All four channels of every pixel are written through one float pointer, with k running
        // over kW × kH × 4 values.
        float* values = &canvas.pixels[0].alpha;
        for (uint32_t k = 0; k < kW * kH * 4; ++k) {
            // Every third value comes from the awkward table, cycling through its 16 entries.
            values[k] = k % 3 == 0 ? awkward[(k / 3) % 16] : rand01(k) * 1.4f - 0.2f;
        }
        for (const PixelDepth depth : {PixelDepth::k8, PixelDepth::k16}) {
            // Three columns wider than the canvas, so the columns past it must come out as 0.
            World world = make_world(kW + 3, kH, depth, 5);
            convert_canvas(canvas, world.view, {}, kSerialFor, kernels);
            for (int32_t y = 0; y < kH; ++y) {
                for (int32_t x = 0; x < kW + 3; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        const float v = x < kW ? values[(y * kW + x) * 4 + c] : 0.0f;
                        // !(v > 0) sends NaN, -0 and negatives to 0, and the second test sends
                        // +inf and anything at or above 1 to 1.
                        const float clamped = !(v > 0.0f) ? 0.0f : (v < 1.0f ? v : 1.0f);
                        if (depth == PixelDepth::k8) {
                            // Round half up by adding 0.5 and truncating: 127.5 / 255 gives 127.5
                            // + 0.5 = 128.
                            const auto want = static_cast<uint8_t>(clamped * 255.0f + 0.5f);
                            ASSERT_EQ(read_channel<uint8_t>(world, x, y, c), want)
                                << "8 bits, pixel " << x << "," << y << " channel " << c << " v "
                                << v;
                        } else {
                            // The 16-bit scale is 32768, so full white is 32768, not 65535.
                            const auto want = static_cast<uint16_t>(clamped * 32768.0f + 0.5f);
                            ASSERT_EQ(read_channel<uint16_t>(world, x, y, c), want)
                                << "16 bits, pixel " << x << "," << y << " channel " << c << " v "
                                << v;
                        }
                    }
                }
            }
            EXPECT_TRUE(padding_untouched(world));
        }
    });
}

TEST(Conversion, UnknownDepthIsWrittenAsEightBits) {
    const Canvas canvas = conversion_canvas();
    World world = make_world(3, 2, PixelDepth::k8, 0);
    // An undefined depth value on a buffer laid out for 8 bits; the results match the 8-bit table:
    // 128 for half alpha and 191 for 0.75.
    world.view.depth = static_cast<PixelDepth>(7);
    convert_canvas(canvas, world.view, {});
    EXPECT_EQ(read_channel<uint8_t>(world, 1, 0, 0), 128);
    EXPECT_EQ(read_channel<uint8_t>(world, 2, 1, 3), 191);
}

TEST(Conversion, PollsBeforeEverySixtyFourthRow) {
    Canvas canvas = blank(2, 2);
    // A 2 x 2 canvas but 130 output rows, so here the output's height sets the polls: rows 0, 64
    // and 128.
    World world = make_world(2, 130, PixelDepth::k8, 0);
    PollCounter counter;
    convert_canvas(canvas, world.view, counter.check());
    EXPECT_EQ(counter.calls, 3);

    PollCounter cancelling;
    // Cancels on the third poll, at row 128, so the throw comes after three calls.
    cancelling.cancel_at = 2;
    EXPECT_THROW(convert_canvas(canvas, world.view, cancelling.check()), std::runtime_error);
    EXPECT_EQ(cancelling.calls, 3);
}

} // namespace
} // namespace pointillo
