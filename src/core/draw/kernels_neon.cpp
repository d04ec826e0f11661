// The NEON form of the drawing kernels (AArch64): four pixels, or the four
// channels of one pixel, at a time. Each function does the IEEE operations of
// its plain twin in kernels_portable.cpp in the same order on the same values,
// so it gives the same bits: a division stays a division, sqrt is the
// correctly rounded double sqrt, and every max, min and clamp is a compare and
// a select written as the scalar one (fmax/fmin would pass a NaN on, or pick
// +0 over -0, where the scalar comparison picks its second operand).

#include "draw/simd_levels.h"

#if POINTILLO_DRAW_NEON

#include "draw/float_math.h"
#include "draw/kernel_table.h"

#include <algorithm>
#include <arm_neon.h>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pointillo::raster {
namespace {

// clamp01 lane by lane: !(v > 0) ? 0 : (v < 1 ? v : 1), NaN to 0.
inline float32x4_t clamp01_4(float32x4_t v) {
    const float32x4_t zero = vdupq_n_f32(0.0f);
    const float32x4_t one = vdupq_n_f32(1.0f);
    const float32x4_t low = vbslq_f32(vcgtq_f32(v, zero), v, zero);
    return vbslq_f32(vcltq_f32(low, one), low, one);
}

// The fast hypot of float_math.h for four lanes, each with its own dy (and
// its double square, low lanes in dy2_lo, high in dy2_hi), with the same test
// for a result next to a float midpoint (then the library decides).
inline float32x4_t circle_distance(float32x4_t dx, float32x4_t dy, float64x2_t dy2_lo,
                                   float64x2_t dy2_hi) {
    const float64x2_t lo_dx = vcvt_f64_f32(vget_low_f32(dx));
    const float64x2_t hi_dx = vcvt_high_f64_f32(dx);
    const float64x2_t lo = vsqrtq_f64(vaddq_f64(vmulq_f64(lo_dx, lo_dx), dy2_lo));
    const float64x2_t hi = vsqrtq_f64(vaddq_f64(vmulq_f64(hi_dx, hi_dx), dy2_hi));
    // Low 32 bits of each double, in lane order.
    const uint32x4_t low = vandq_u32(
        vcombine_u32(vmovn_u64(vreinterpretq_u64_f64(lo)), vmovn_u64(vreinterpretq_u64_f64(hi))),
        vdupq_n_u32(0x1FFFFFFFu));
    const uint32x4_t near_mid =
        vcltq_u32(vsubq_u32(low, vdupq_n_u32(0x10000000u - draw_math::kHypotMargin)),
                  vdupq_n_u32(2u * draw_math::kHypotMargin));
    const float64x2_t tiny = vdupq_n_f64(0x1p-120);
    const float64x2_t zero_d = vdupq_n_f64(0.0);
    const uint64x2_t tiny_lanes = vorrq_u64(vandq_u64(vcltq_f64(lo, tiny), vcgtq_f64(lo, zero_d)),
                                            vandq_u64(vcltq_f64(hi, tiny), vcgtq_f64(hi, zero_d)));
    if (vmaxvq_u32(vorrq_u32(near_mid, vreinterpretq_u32_u64(tiny_lanes))) != 0) {
        float dx_lanes[4];
        float dy_lanes[4];
        vst1q_f32(dx_lanes, dx);
        vst1q_f32(dy_lanes, dy);
        for (int l = 0; l < 4; ++l) {
            const double dyd = static_cast<double>(dy_lanes[l]);
            dx_lanes[l] = draw_math::hypot_fast(dx_lanes[l], dy_lanes[l], dyd * dyd);
        }
        return vld1q_f32(dx_lanes);
    }
    return vcvt_high_f32_f64(vcvt_f32_f64(lo), hi);
}

// The distance of four columns of one measure, dx = |j + 0.5 - x|.
template <Measure M>
inline float32x4_t distance(int32x4_t j, float32x4_t x4, float32x4_t dy, float64x2_t dy2_lo,
                            float64x2_t dy2_hi) {
    const float32x4_t dx = vabsq_f32(vsubq_f32(vaddq_f32(vcvtq_f32_s32(j), vdupq_n_f32(0.5f)), x4));
    if constexpr (M == Measure::kDiamond) {
        return vaddq_f32(dx, dy);
    } else if constexpr (M == Measure::kSquare) {
        return vbslq_f32(vcgtq_f32(dx, dy), dx, dy); // dx > dy ? dx : dy
    } else {
        return circle_distance(dx, dy, dy2_lo, dy2_hi);
    }
}

// clamp01((r - d) / s + 0.5): the ramp of an edge at r.
inline float32x4_t ramp(float32x4_t r4, float32x4_t d, float32x4_t s4) {
    return clamp01_4(vaddq_f32(vdivq_f32(vsubq_f32(r4, d), s4), vdupq_n_f32(0.5f)));
}

// One pixel by maximum: c x (1, red, green, blue) where c > alpha. c x 1 is c
// exactly, so one product gives the whole new pixel.
inline void max_pixel(float* p, float32x4_t c4, float32x4_t color4) {
    const float32x4_t old = vld1q_f32(p);
    const uint32x4_t over = vcgtq_f32(c4, vdupq_laneq_f32(old, 0));
    vst1q_f32(p, vbslq_f32(over, vmulq_f32(c4, color4), old));
}

inline float32x4_t color_lanes(Rgb color) {
    const float lanes[4] = {1.0f, color.red, color.green, color.blue};
    return vld1q_f32(lanes);
}

// The four lanes of v, each spread over a whole register.
struct Spread {
    float32x4_t lane[4];
    explicit Spread(float32x4_t v)
        : lane{vdupq_laneq_f32(v, 0), vdupq_laneq_f32(v, 1), vdupq_laneq_f32(v, 2),
               vdupq_laneq_f32(v, 3)} {}
};

struct Neon {
    template <Measure M, bool Hole> class RowKernel {
      public:
        explicit RowKernel(const RowGeometry& g)
            : x4_(vdupq_n_f32(g.x)), r4_(vdupq_n_f32(g.radius)), inner4_(vdupq_n_f32(g.inner)),
              s4_(vdupq_n_f32(g.s)) {}

        void operator()(float* out, int32_t j0, int32_t count, float dy, double dy2) const {
            const float32x4_t dy4 = vdupq_n_f32(dy);
            const float64x2_t dy2d = vdupq_n_f64(dy2);
            const int32_t lanes[4] = {0, 1, 2, 3};
            const int32x4_t lane = vld1q_s32(lanes);
            for (int32_t k = 0; k < count; k += 4) {
                const int32x4_t j = vaddq_s32(vdupq_n_s32(j0 + k), lane);
                const float32x4_t d = distance<M>(j, x4_, dy4, dy2d, dy2d);
                float32x4_t c = ramp(r4_, d, s4_);
                if constexpr (Hole) {
                    // clamp01((d - inner) / s + 0.5): the hole's edge.
                    const float32x4_t h = clamp01_4(
                        vaddq_f32(vdivq_f32(vsubq_f32(d, inner4_), s4_), vdupq_n_f32(0.5f)));
                    c = vmulq_f32(c, h);
                }
                vst1q_f32(out + k, c);
            }
        }

      private:
        float32x4_t x4_;
        float32x4_t r4_;
        float32x4_t inner4_;
        float32x4_t s4_;
    };

    static void paint_max_row(PremultipliedPixel* row, const float* coverage, int32_t count,
                              float opacity, Rgb color) {
        const float32x4_t color4 = color_lanes(color);
        const float32x4_t opacity4 = vdupq_n_f32(opacity);
        float* px = &row[0].alpha;
        int32_t k = 0;
        for (; k + 4 <= count; k += 4) {
            const Spread c(vmulq_f32(vld1q_f32(coverage + k), opacity4));
            for (int l = 0; l < 4; ++l) {
                max_pixel(px + 4 * (k + l), c.lane[l], color4);
            }
        }
        for (; k < count; ++k) {
            combine_max(row[k], coverage[k] * opacity, color);
        }
    }

    // Per pixel (alpha, colour) x keep + u x (1, colour): the alpha lane is
    // alpha x keep + u, the same sum as u + alpha x keep.
    static void paint_over_row(PremultipliedPixel* row, const float* coverage, int32_t count,
                               float opacity, Rgb color) {
        const float32x4_t color4 = color_lanes(color);
        const float32x4_t opacity4 = vdupq_n_f32(opacity);
        float* px = &row[0].alpha;
        int32_t k = 0;
        for (; k + 4 <= count; k += 4) {
            const float32x4_t u4 = clamp01_4(vmulq_f32(vld1q_f32(coverage + k), opacity4));
            const Spread us(u4);
            const Spread keeps(vsubq_f32(vdupq_n_f32(1.0f), u4));
            for (int l = 0; l < 4; ++l) {
                float* p = px + 4 * (k + l);
                vst1q_f32(p, vaddq_f32(vmulq_f32(vld1q_f32(p), keeps.lane[l]),
                                       vmulq_f32(us.lane[l], color4)));
            }
        }
        for (; k < count; ++k) {
            combine_over(row[k], clamp01(coverage[k] * opacity), color);
        }
    }

    static int32_t push_run(RampList& list, int32_t n, int32_t first, int32_t last,
                            int32_t row_offset, float dy, double dy2) {
        const int32_t lanes[4] = {0, 1, 2, 3};
        const int32x4_t lane = vld1q_s32(lanes);
        for (int32_t j = first; j <= last; j += 4) {
            const int32x4_t columns = vaddq_s32(vdupq_n_s32(j), lane);
            vst1q_s32(list.column + n, columns);
            vst1q_s32(list.offset + n, vaddq_s32(columns, vdupq_n_s32(row_offset)));
            vst1q_f32(list.dy + n, vdupq_n_f32(dy));
            vst1q_f64(list.dy2 + n, vdupq_n_f64(dy2));
            vst1q_f64(list.dy2 + n + 2, vdupq_n_f64(dy2));
            const int32_t left = last - j + 1;
            n += left < 4 ? left : 4;
        }
        return n;
    }

    template <Measure M>
    static void ramp_coverage(RampList& list, int32_t n, const RowGeometry& g, float opacity) {
        const float32x4_t x4 = vdupq_n_f32(g.x);
        const float32x4_t r4 = vdupq_n_f32(g.radius);
        const float32x4_t s4 = vdupq_n_f32(g.s);
        const float32x4_t opacity4 = vdupq_n_f32(opacity);
        for (int32_t k = 0; k < n; k += 4) {
            const float32x4_t d =
                distance<M>(vld1q_s32(list.column + k), x4, vld1q_f32(list.dy + k),
                            vld1q_f64(list.dy2 + k), vld1q_f64(list.dy2 + k + 2));
            vst1q_f32(list.coverage + k, vmulq_f32(ramp(r4, d, s4), opacity4));
        }
    }

    // Without a branch: whether a ramp pixel is raised is anyone's guess.
    static void paint_pixel(PremultipliedPixel& p, float c, Rgb color) {
        max_pixel(&p.alpha, vdupq_n_f32(c), color_lanes(color));
    }

    static void paint_solid_run(PremultipliedPixel* run, int32_t count, float opacity, Rgb color) {
        const float32x4_t c4 = vdupq_n_f32(opacity);
        const float32x4_t color4 = color_lanes(color);
        for (int32_t k = 0; k < count; ++k) {
            max_pixel(&run[k].alpha, c4, color4);
        }
    }

    static void fill_row(PremultipliedPixel* out, const uint16_t* coverage, const Rgb* colors,
                         Rgb uniform, int32_t count) {
        const float32x4_t full = vdupq_n_f32(65535.0f);
        const float32x4_t uniform4 = color_lanes(uniform);
        int32_t k = 0;
        for (; k + 4 <= count; k += 4) {
            const Spread a(vdivq_f32(vcvtq_f32_u32(vmovl_u16(vld1_u16(coverage + k))), full));
            for (int l = 0; l < 4; ++l) {
                const float32x4_t color4 =
                    colors != nullptr ? color_lanes(colors[k + l]) : uniform4;
                vst1q_f32(&out[k + l].alpha, vmulq_f32(a.lane[l], color4));
            }
        }
        for (; k < count; ++k) {
            const float a = static_cast<float>(coverage[k]) / 65535.0f;
            const Rgb color = colors != nullptr ? colors[k] : uniform;
            out[k] = {a, a * color.red, a * color.green, a * color.blue};
        }
    }

    // clamp01(v) x scale + 0.5, truncated: the four channels of one pixel.
    static uint32x4_t quantise(const PremultipliedPixel& p, float scale) {
        return vcvtq_u32_f32(vaddq_f32(
            vmulq_f32(clamp01_4(vld1q_f32(&p.alpha)), vdupq_n_f32(scale)), vdupq_n_f32(0.5f)));
    }

    static void convert_row_8(const PremultipliedPixel* in, std::byte* out, int32_t count) {
        int32_t k = 0;
        for (; k + 4 <= count; k += 4) {
            // 0..255 survives both narrowings.
            const uint16x8_t lo = vcombine_u16(vmovn_u32(quantise(in[k], 255.0f)),
                                               vmovn_u32(quantise(in[k + 1], 255.0f)));
            const uint16x8_t hi = vcombine_u16(vmovn_u32(quantise(in[k + 2], 255.0f)),
                                               vmovn_u32(quantise(in[k + 3], 255.0f)));
            vst1q_u8(reinterpret_cast<uint8_t*>(out + 4 * k),
                     vcombine_u8(vmovn_u16(lo), vmovn_u16(hi)));
        }
        for (; k < count; ++k) {
            const uint8_t px[4] = {to_8(in[k].alpha), to_8(in[k].red), to_8(in[k].green),
                                   to_8(in[k].blue)};
            std::memcpy(out + 4 * k, px, sizeof(px));
        }
    }

    static void convert_row_16(const PremultipliedPixel* in, std::byte* out, int32_t count) {
        int32_t k = 0;
        for (; k + 2 <= count; k += 2) {
            // 0..32768 fits 16 bits; stored as bytes, the row need not be
            // aligned to its channels.
            const uint16x8_t both = vcombine_u16(vmovn_u32(quantise(in[k], 32768.0f)),
                                                 vmovn_u32(quantise(in[k + 1], 32768.0f)));
            vst1q_u8(reinterpret_cast<uint8_t*>(out + 8 * k), vreinterpretq_u8_u16(both));
        }
        for (; k < count; ++k) {
            const uint16_t px[4] = {to_16(in[k].alpha), to_16(in[k].red), to_16(in[k].green),
                                    to_16(in[k].blue)};
            std::memcpy(out + 8 * k, px, sizeof(px));
        }
    }

    // AArch64 has no non-temporal store the compiler offers as an intrinsic:
    // plain copies and clears, visible to the next reader as they are.
    static void write_out(PremultipliedPixel* tile_row, PremultipliedPixel* canvas_row,
                          int32_t count) {
        std::memcpy(canvas_row, tile_row, static_cast<size_t>(count) * sizeof(PremultipliedPixel));
        std::fill_n(tile_row, count, PremultipliedPixel{});
    }

    static void clear_out(PremultipliedPixel* canvas_row, int32_t count) {
        std::fill_n(canvas_row, count, PremultipliedPixel{});
    }

    static void finish_writes() {}
};

} // namespace

void install_neon(DrawKernels& kernels) {
    install_form<Neon>(kernels);
}

} // namespace pointillo::raster

#endif
