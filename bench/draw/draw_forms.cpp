// The drawing forms against each other: the standard raster workloads and the
// output conversion drawn with the portable table and with every other table
// the processor runs, the median of a few passes each, and each form's time
// as a ratio to the portable form's. Plain C++ without a benchmark library,
// so that a cross build runs it where that library is not installed (ARM64
// under qemu: there only the ratio means something). Every form must give
// the portable form's pixels; the program fails when one does not.
//
// Usage: draw_forms [PASSES]   (5 by default)

#include "draw/canvas.h"
#include "draw/dot_batch.h"
#include "draw/kernels.h"
#include "draw_workloads.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace pointillo {
namespace {

using bench::kHeight;
using bench::kWidth;

struct Form {
    const char* name;
    DrawLevel level;
};
constexpr Form kForms[] = {{"portable", DrawLevel::kPortable},
                           {"SSE2", DrawLevel::kSse2},
                           {"AVX2", DrawLevel::kAvx2},
                           {"NEON", DrawLevel::kNeon}};

// One workload: draws with the table into its own output and returns the
// output's bytes, to compare the forms with.
using Workload = std::function<const std::byte*(const DrawKernels&, size_t& size)>;

struct Case {
    const char* name;
    Workload run;
};

double median_ms(const Workload& run, const DrawKernels& kernels, int passes) {
    std::vector<double> ms;
    size_t size = 0;
    run(kernels, size); // warm-up
    for (int p = 0; p < passes; ++p) {
        const auto start = std::chrono::steady_clock::now();
        run(kernels, size);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

int run(int passes) {
    const std::vector<DotDraw> small = bench::standard_dots(24'000, 0.0f);
    const std::vector<DotDraw> large = bench::standard_dots(4'000, 20.0f);
    const std::vector<Particle> particles = bench::standard_particles(100'000);
    Canvas canvas;
    Canvas drawn; // the canvas the conversions read
    render_dots(drawn, kWidth, kHeight, bench::kStandardStyle, small);
    std::vector<std::byte> out;
    const auto canvas_bytes = [&](size_t& size) {
        size = canvas.pixels.size() * sizeof(PremultipliedPixel);
        return reinterpret_cast<const std::byte*>(canvas.pixels.data());
    };
    const auto convert = [&](PixelDepth depth) {
        return [&, depth](const DrawKernels& kernels, size_t& size) {
            const std::ptrdiff_t rowbytes = kWidth * bytes_per_pixel(depth);
            out.assign(static_cast<size_t>(rowbytes) * kHeight, std::byte{0});
            convert_canvas(drawn, {out.data(), kWidth, kHeight, rowbytes, depth}, {}, kSerialFor,
                           kernels);
            size = out.size();
            return static_cast<const std::byte*>(out.data());
        };
    };
    const Case cases[] = {
        {"dots_24k_1080p",
         [&](const DrawKernels& kernels, size_t& size) {
             render_dots(canvas, kWidth, kHeight, bench::kStandardStyle, small, kSerialFor,
                         kernels);
             return canvas_bytes(size);
         }},
        {"dots_4k_large",
         [&](const DrawKernels& kernels, size_t& size) {
             render_dots(canvas, kWidth, kHeight, bench::kStandardStyle, large, kSerialFor,
                         kernels);
             return canvas_bytes(size);
         }},
        {"particles_100k",
         [&](const DrawKernels& kernels, size_t& size) {
             reset_canvas(canvas, kWidth, kHeight);
             draw_particles(particles, kWidth, kHeight, 0.75f, canvas, kSerialFor, kernels);
             return canvas_bytes(size);
         }},
        {"convert_1080p_8", convert(PixelDepth::k8)},
        {"convert_1080p_16", convert(PixelDepth::k16)},
    };

    const DrawKernels& portable = *draw_kernels(DrawLevel::kPortable);
    std::printf("%-18s %-9s %10s %13s\n", "workload", "form", "median ms", "portable/form");
    bool same = true;
    for (const Case& c : cases) {
        size_t size = 0;
        const std::byte* bytes = c.run(portable, size);
        const std::vector<std::byte> reference(bytes, bytes + size);
        const double portable_ms = median_ms(c.run, portable, passes);
        std::printf("%-18s %-9s %10.2f %13s\n", c.name, "portable", portable_ms, "1.00");
        for (const Form& form : kForms) {
            const DrawKernels* kernels = draw_kernels(form.level);
            if (form.level == DrawLevel::kPortable || kernels == nullptr) {
                continue;
            }
            bytes = c.run(*kernels, size);
            if (size != reference.size() || std::memcmp(bytes, reference.data(), size) != 0) {
                std::fprintf(stderr, "draw_forms: %s: the %s form's pixels differ\n", c.name,
                             form.name);
                same = false;
            }
            const double ms = median_ms(c.run, *kernels, passes);
            std::printf("%-18s %-9s %10.2f %13.2f\n", c.name, form.name, ms, portable_ms / ms);
        }
    }
    return same ? 0 : 1;
}

} // namespace
} // namespace pointillo

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 5;
    if (argc > 2 || passes < 1) {
        std::fprintf(stderr, "usage: draw_forms [PASSES]\n");
        return 2;
    }
    return pointillo::run(passes);
}
