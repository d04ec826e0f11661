#pragma once

// Frame files every build of the test host reads and writes, with no image
// library: Netpbm PAM. The Windows build knows no other, so the frames of the
// two platforms are compared in these.

#include "cli/base/image.h"
#include "host.h"

#include <cstdint>
#include <vector>

namespace pointillo::ofxhost {

// A still image as its file holds it: straight samples (alpha full where the
// file has none) and whether the file has an alpha channel at all.
struct InputImage {
    StraightImage image;
    bool rgb = false;
};

// P7 with DEPTH 3 (TUPLTYPE RGB) or 4 (RGB_ALPHA, straight), MAXVAL 255 or
// 65535; throws std::runtime_error for anything else, a header it cannot read
// or samples missing.
InputImage decode_pam(const std::vector<uint8_t>& bytes);

// The output as the plug-in left it, nothing converted: r, g, b, a,
// premultiplied, top row first. Bytes and shorts (0..65535) as TUPLTYPE
// RGB_ALPHA, MAXVAL 255 or 65535; floats as TUPLTYPE RGB_ALPHA_FLOAT32, our
// own, MAXVAL 65535 and four-byte IEEE samples. Every sample is big-endian,
// as in any PAM.
std::vector<uint8_t> encode_pam(const RenderedFrame& frame);

} // namespace pointillo::ofxhost
