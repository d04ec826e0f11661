#pragma once

// The standard raster workloads, shared by the drawing benchmarks. They draw
// into a 1920 x 1080 canvas. Dot (or particle) i, from 0, takes
// u(i, k) = rand01(0x2545F491 + 8 i + k) in uint32 arithmetic: channel 0 the
// centre x (u x 1920), 1 the centre y (u x 1080), 2 the radius jitter, 3, 4,
// 5 the straight red, green and blue.

#include "common/hash.h"
#include "draw/canvas.h"
#include "draw/dot_batch.h"

#include <cstdint>
#include <vector>

namespace pointillo::bench {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

inline float u(uint32_t i, uint32_t k) {
    return rand01(0x2545F491u + 8u * i + k);
}

// Radius: 0 jitters 3.5 by 10 % either way, any other value is used as is.
inline std::vector<DotDraw> standard_dots(uint32_t count, float radius) {
    std::vector<DotDraw> dots;
    dots.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        DotDraw dot;
        dot.x = u(i, 0) * 1920.0f;
        dot.y = u(i, 1) * 1080.0f;
        dot.radius = radius > 0.0f ? radius : 3.5f * (1.0f + 0.1f * (2.0f * u(i, 2) - 1.0f));
        dot.opacity = 1.0f;
        dot.color = {u(i, 3), u(i, 4), u(i, 5)};
        dots.push_back(dot);
    }
    return dots;
}

// Particles of radius 1.5 and opacity 0.7 over the whole canvas.
inline std::vector<Particle> standard_particles(uint32_t count) {
    std::vector<Particle> particles;
    particles.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        particles.push_back(
            {u(i, 0) * 1920.0f, u(i, 1) * 1080.0f, 1.5f, 0.7f, {u(i, 3), u(i, 4), u(i, 5)}});
    }
    return particles;
}

// Circles, softness 0.75.
inline const DotStyle kStandardStyle{DotShape::kCircle, 0.75f, true, Rgb{}};

} // namespace pointillo::bench
