/*
 * Reads and writes Netpbm PAM (P7) frames without an image library. decode_pam runs read_header to
 * collect the text fields up to ENDHDR. It checks them through whole and the depth, tuple type and
 * maxval rules, then unpacks big-endian samples into a straight image of four samples per pixel.
 * encode_pam writes a fixed header, then each pixel's samples reordered from a, r, g, b to r, g,
 * b, a, with put_big_endian emitting each sample most significant byte first. Every read failure
 * goes through bad, so callers see only std::runtime_error.
 */
#include "pam.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace pointillo::ofxhost {
namespace {

[[noreturn]] void bad(const std::string& why) {
    throw std::runtime_error("not a PAM image the test host reads: " + why);
}

// The header's fields by name, up to ENDHDR; `offset` is left at the first
// sample.
std::map<std::string, std::string> read_header(const std::vector<uint8_t>& bytes,
                                               std::size_t& offset) {
    // The signature must be exactly P7 followed by a newline, so a P7 followed by a space or CR is
    // refused.
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] != '7' || bytes[2] != '\n') {
        bad("no P7 signature");
    }
    std::map<std::string, std::string> fields;
    offset = 3;
    for (;;) {
        const auto* start = bytes.data() + offset;
        // Each header line must end within 256 bytes of its start. A longer line, or a header that
        // runs out of bytes before ENDHDR, leaves memchr without a newline and throws.
        const auto* end = static_cast<const uint8_t*>(
            std::memchr(start, '\n', std::min<std::size_t>(bytes.size() - offset, 256)));
        if (end == nullptr) {
            bad("a header line without its end");
        }
        std::string line(reinterpret_cast<const char*>(start),
                         static_cast<std::size_t>(end - start));
        // The offset moves past the newline before trimming, so it counts the raw line length.
        // After ENDHDR it points at the first sample byte.
        offset += line.size() + 1;
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line == "ENDHDR") {
            return fields;
        }
        // A field line needs a blank after its name. Trailing blanks are already gone, so a blank
        // found here always has a non-blank value after it.
        const std::size_t space = line.find_first_of(" \t");
        if (space == std::string::npos) {
            bad("the header line \"" + line + "\"");
        }
        const std::string value = line.substr(line.find_first_not_of(" \t", space));
        // A repeated name joins its values with a space. Two WIDTH lines give "3 4", which whole
        // later refuses.
        std::string& field = fields[line.substr(0, space)];
        // TUPLTYPE may come in parts; every other field once.
        field = field.empty() ? value : field + " " + value;
    }
}

int32_t whole(const std::map<std::string, std::string>& fields, const char* name) {
    const auto it = fields.find(name);
    if (it == fields.end()) {
        bad(std::string("no ") + name);
    }
    const std::string& text = it->second;
    // Only one to nine decimal digits are accepted: no sign, and at most 999999999, which fits
    // int32_t, so the cast after stol cannot overflow.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        bad(std::string(name) + " " + text);
    }
    return static_cast<int32_t>(std::stol(text));
}

void put_big_endian(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    // Most significant byte first: v = 0x1234 with bytes = 2 yields 0x12, then 0x34.
    for (int b = bytes - 1; b >= 0; --b) {
        out.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
}

} // namespace

InputImage decode_pam(const std::vector<uint8_t>& bytes) {
    std::size_t offset = 0;
    const auto fields = read_header(bytes, offset);
    const int32_t width = whole(fields, "WIDTH");
    const int32_t height = whole(fields, "HEIGHT");
    const int32_t depth = whole(fields, "DEPTH");
    const int32_t maxval = whole(fields, "MAXVAL");
    const auto type = fields.find("TUPLTYPE");
    const std::string tuple = type != fields.end() ? type->second : "";
    if (!((depth == 3 && tuple == "RGB") || (depth == 4 && tuple == "RGB_ALPHA"))) {
        bad("DEPTH " + std::to_string(depth) + " TUPLTYPE " + tuple +
            " (RGB or RGB_ALPHA are read)");
    }
    if (maxval != 255 && maxval != 65535) {
        bad("MAXVAL " + std::to_string(maxval) + " (255 or 65535 are read)");
    }
    InputImage in;
    // rgb marks a file that has no alpha channel.
    in.rgb = depth == 3;
    try {
        // Sizes that make_straight_image rejects with std::invalid_argument are rethrown through
        // bad, so callers still see a single exception type.
        in.image = make_straight_image(width, height, maxval == 255 ? 8 : 16);
    } catch (const std::invalid_argument& e) {
        bad(e.what());
    }
    const std::size_t sample_bytes = maxval == 255 ? 1 : 2;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t channels = static_cast<std::size_t>(depth);
    // Only too few bytes is refused; any bytes after the last sample are ignored.
    if (bytes.size() - offset < pixels * channels * sample_bytes) {
        bad("fewer samples than WIDTH x HEIGHT x DEPTH");
    }
    const uint8_t* s = bytes.data() + offset;
    for (std::size_t p = 0; p < pixels; ++p) {
        // The image holds four samples per pixel. Alpha is first set to maxval (full) and is
        // overwritten by the file's fourth channel when DEPTH is 4.
        uint16_t* px = &in.image.samples[p * 4];
        px[3] = static_cast<uint16_t>(maxval);
        for (std::size_t c = 0; c < channels; ++c) {
            // Sixteen-bit samples are big-endian: the bytes 0x01 0x02 give 258.
            px[c] = sample_bytes == 1 ? s[0] : static_cast<uint16_t>(s[0] << 8 | s[1]);
            s += sample_bytes;
        }
    }
    return in;
}

std::vector<uint8_t> encode_pam(const RenderedFrame& frame) {
    // Any depth other than k8 or k16 is taken as four-byte floats.
    const int sample = frame.depth == PixelDepth::k8 ? 1 : frame.depth == PixelDepth::k16 ? 2 : 4;
    char header[160];
    std::snprintf(header, sizeof header,
                  "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", frame.width,
                  frame.height, sample == 1 ? 255 : 65535,
                  sample == 4 ? "RGB_ALPHA_FLOAT32" : "RGB_ALPHA");
    std::vector<uint8_t> out(header, header + std::strlen(header));
    const std::size_t pixels =
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    out.reserve(out.size() + pixels * 4 * static_cast<std::size_t>(sample));
    // The frame holds a, r, g, b.
    constexpr std::size_t kFromArgb[4] = {1, 2, 3, 0};
    for (std::size_t p = 0; p < pixels; ++p) {
        // For the output order r, g, b, a, kFromArgb gives the source index within a, r, g, b.
        // Output red reads source 1 and output alpha reads source 0.
        for (std::size_t c : kFromArgb) {
            const std::byte* in =
                frame.pixels.data() + (p * 4 + c) * static_cast<std::size_t>(sample);
            uint32_t v = 0;
            if (sample == 1) {
                v = static_cast<uint8_t>(*in);
            } else if (sample == 2) {
                uint16_t s = 0;
                // memcpy reads the sample in native byte order without needing the pointer
                // aligned. Floats are carried as their raw 32-bit pattern and written big-endian
                // like the integers.
                std::memcpy(&s, in, 2);
                v = s;
            } else {
                std::memcpy(&v, in, 4);
            }
            put_big_endian(out, v, sample);
        }
    }
    return out;
}

} // namespace pointillo::ofxhost
