// Drawing speed: the standard raster workloads (draw_workloads.h), the morph
// render of one text frame and the output conversion.
//
// Target (release build, one core): raster/dots_24k_1080p within 3 x
// raster/clear_1080p measured in the same run.

#include "draw/canvas.h"
#include "draw/dot_batch.h"
#include "draw/kernels.h"
#include "draw/morph.h"
#include "draw_workloads.h"
#include "source/cloud.h"
#include "source/source_mask.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointillo {
namespace {

using bench::kHeight;
using bench::kStandardStyle;
using bench::kWidth;
using bench::standard_dots;

// The baseline for the target at the top: each pass only resets the canvas, and items count its
// 1920 x 1080 = 2,073,600 pixels a pass.
void BM_clear_1080p(benchmark::State& state) {
    Canvas canvas;
    for (auto _ : state) {
        reset_canvas(canvas, kWidth, kHeight);
        // The canvas is never read, so without these the compiler could drop the writes being
        // timed.
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.counters["pixels"] = kWidth * kHeight;
}

// In the best drawing form, or in the one of `level` (as on processors, or
// with compilers, that have nothing better).
void BM_dots(benchmark::State& state, uint32_t count, float radius, const DrawLevel* level) {
    // No level means the table draw_kernels() picks by itself; a named level's table may be null.
    const DrawKernels* kernels = level != nullptr ? draw_kernels(*level) : &draw_kernels();
    if (kernels == nullptr) {
        // Reported as a skipped run, so a build without that form still runs the rest.
        state.SkipWithError("this build or processor has no such drawing form");
        return;
    }
    // The dots are made once, outside the timed loop, so their generation is not measured.
    const std::vector<DotDraw> dots = standard_dots(count, radius);
    Canvas canvas;
    for (auto _ : state) {
        render_dots(canvas, kWidth, kHeight, kStandardStyle, dots, kSerialFor, *kernels);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    // Items are dots, so the report gives dots per second.
    state.SetItemsProcessed(state.iterations() * count);
}
// BENCHMARK_CAPTURE keeps the pointer it is given, so the levels need storage that lasts the whole
// program.
constexpr DrawLevel kSse2 = DrawLevel::kSse2;
constexpr DrawLevel kPortable = DrawLevel::kPortable;

void BM_particles_100k(benchmark::State& state) {
    const std::vector<Particle> particles = bench::standard_particles(100'000);
    Canvas canvas;
    for (auto _ : state) {
        // Reset first so every pass draws onto the same starting canvas.
        reset_canvas(canvas, kWidth, kHeight);
        draw_particles(particles, kWidth, kHeight, 0.75f, canvas);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    // Items are particles drawn.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(particles.size()));
}

// A text-like source: lines of block glyphs with counters, word gaps and a
// soft edge column, coloured along x. `variant` shifts the layout so the two
// sources of a transition differ.
SourceMask text_mask(int32_t variant) {
    SourceMask mask;
    mask.width = kWidth;
    mask.height = kHeight;
    // Coverage is 0 outside the glyphs; inside it runs to 65535.
    mask.coverage.assign(static_cast<size_t>(kWidth) * kHeight, 0);
    mask.colors = straight_colors(static_cast<size_t>(kWidth) * kHeight, Rgb{});
    // Variant 0 gives glyphs 56 wide on two lines from x 120; variant 1 gives 64 wide on three
    // lines from x 160.
    const int32_t glyph_w = 56 + 8 * variant;
    const int32_t glyph_h = 120;
    for (int32_t line = 0; line < 2 + variant; ++line) {
        const int32_t y0 = 180 + line * (glyph_h + 90);
        int32_t x0 = 120 + 40 * variant;
        // Glyphs are laid while their right edge stays left of 1800. The advance is glyph_w +
        // glyph_w / 4 (70 for variant 0), and after every sixth glyph twice glyph_w (112), the
        // word gap.
        for (int32_t k = 0; x0 + glyph_w < kWidth - 120; ++k) {
            for (int32_t y = y0; y < y0 + glyph_h; ++y) {
                for (int32_t x = x0; x < x0 + glyph_w; ++x) {
                    // The hollow counter: for a 56 x 120 glyph, x strictly between x0 + 18 and x0
                    // + 37 and y strictly between y0 + 30 and y0 + 90.
                    const bool counter = x > x0 + glyph_w / 3 && x < x0 + glyph_w * 2 / 3 &&
                                         y > y0 + glyph_h / 4 && y < y0 + glyph_h * 3 / 4;
                    if (counter) {
                        continue;
                    }
                    const bool edge = x == x0 || x == x0 + glyph_w - 1;
                    const size_t index = static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
                    // The first and last column get partial coverage, the soft edge.
                    mask.coverage[index] = edge ? 26000 : 65535;
                    // Red rises with x, green is fixed at 0.6 and blue falls with y.
                    set_color(mask.colors, index,
                              {static_cast<float>(x) / kWidth, 0.6f,
                               1.0f - static_cast<float>(y) / kHeight});
                }
            }
            x0 += glyph_w + (k % 6 == 5 ? glyph_w : glyph_w / 4);
        }
    }
    // Computed over the finished coverage, after every glyph is written.
    mask.coverage_hash = coverage_hash(mask.coverage.data(), mask.coverage.size());
    return mask;
}

// Members are initialised in declaration order, so both masks and the default settings exist
// before build_cloud reads them.
struct MorphScene {
    SourceMask from_mask = text_mask(0);
    SourceMask to_mask = text_mask(1);
    DotSettings settings;
    Cloud from = build_cloud(from_mask, settings);
    Cloud to = build_cloud(to_mask, settings);
};

const MorphScene& morph_scene() {
    // Built once, on first use, and shared by the three morph benchmarks, so building masks and
    // clouds stays out of their timing.
    static const MorphScene scene;
    return scene;
}

void BM_morph_text_1080p(benchmark::State& state, float progress) {
    const MorphScene& scene = morph_scene();
    Canvas canvas;
    for (auto _ : state) {
        render_morph(Morph{{&scene.from_mask, &scene.from},
                           {&scene.to_mask, &scene.to},
                           progress,
                           kWidth,
                           kHeight},
                     scene.settings, canvas, {});
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    // Dots are counted as pairs, the larger of the two clouds' counts.
    const size_t pairs = std::max(scene.from.dots.size(), scene.to.dots.size());
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs));
}

void BM_convert_1080p(benchmark::State& state, PixelDepth depth) {
    Canvas canvas;
    // The canvas is drawn once before the loop; only the conversion is timed.
    render_dots(canvas, kWidth, kHeight, kStandardStyle, standard_dots(24'000, 0.0f));
    const std::ptrdiff_t rowbytes = kWidth * bytes_per_pixel(depth);
    std::vector<std::byte> out(static_cast<size_t>(rowbytes) * kHeight);
    const PixelView view{out.data(), kWidth, kHeight, rowbytes, depth};
    for (auto _ : state) {
        convert_canvas(canvas, view, {});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_clear_1080p)->Name("raster/clear_1080p")->Unit(benchmark::kMillisecond);
// Radius 0 makes the standard jittered dots; nullptr draws with the best form.
BENCHMARK_CAPTURE(BM_dots, dots_24k, 24'000u, 0.0f, nullptr)
    ->Name("raster/dots_24k_1080p")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dots, dots_24k_sse2, 24'000u, 0.0f, &kSse2)
    ->Name("raster/dots_24k_1080p_sse2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dots, dots_24k_portable, 24'000u, 0.0f, &kPortable)
    ->Name("raster/dots_24k_1080p_portable")
    ->Unit(benchmark::kMillisecond);
// Fewer, far larger dots of radius 20.
BENCHMARK_CAPTURE(BM_dots, dots_4k_large, 4'000u, 20.0f, nullptr)
    ->Name("raster/dots_4k_large")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_particles_100k)->Name("raster/particles_100k")->Unit(benchmark::kMillisecond);
// The three progress values: halfway, start and end.
BENCHMARK_CAPTURE(BM_morph_text_1080p, mid, 0.5f)
    ->Name("morph/text_1080p")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_morph_text_1080p, solid_start, 0.0f)
    ->Name("morph/text_1080p_solid_start")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_morph_text_1080p, solid_end, 1.0f)
    ->Name("morph/text_1080p_solid_end")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_convert_1080p, k8, PixelDepth::k8)
    ->Name("convert/1080p_8")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_convert_1080p, k16, PixelDepth::k16)
    ->Name("convert/1080p_16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_convert_1080p, k32, PixelDepth::k32)
    ->Name("convert/1080p_32")
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pointillo
