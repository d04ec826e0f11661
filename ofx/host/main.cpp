// pointillo-ofx-host: renders frames of an OpenFX plug-in from a bundle, as a
// compositor would, and writes them by the renderer's file rule.
//
//   pointillo-ofx-host BUNDLE --list
//   pointillo-ofx-host BUNDLE --plugin ID --context transition|filter|general
//       --input A.png [--input B.png] --fps F --frames N [--param "NAME=VALUE"]...
//       [--depth 8|16|32] [--render-scale S] [--threads T] [--shuffle]
//       [--no-temporal] [--pam] -o DIR
//
// VALUE is a number (popups by item number from 1, checkboxes 0 or 1), a
// colour #rrggbb, or keys "VALUE@FRAME,VALUE@FRAME,..." that move linearly.
// An input whose name holds a printf pattern (clip_%05d.png) is a moving
// clip: frame n of it at times n to n + 1. Inputs are PNG or PAM files; a
// PAM file without alpha is an RGB clip. --pam writes DIR/frame_00000.pam at every
// depth, the output as the plug-in left it (pam.h); a build without libpng
// and OpenEXR (the Windows one) reads and writes PAM only. Checks use a few
// more options: --rows top-down (negative row bytes), --origin X,Y (image
// bounds that do not start at 0), --record FILE (every suite call of every
// frame), --fail-call K (fail the K-th suite call of each frame) and
// --refuse-output (a null output image).

#if POINTILLO_OFX_HOST_PNG_EXR
#include "cli/frames/exr_io.h"
#include "cli/frames/frame_file.h"
#include "cli/frames/png_io.h"
#endif
#include "cli/base/image.h"
#include "cli/scene/layer_pixels.h"
#include "host.h"
#include "pam.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace pointillo;
using ofxhost::ClipFrames;
using ofxhost::HostFrame;
using ofxhost::InputImage;
using ofxhost::ParamKey;

// What parse gathers from the command line. Inputs and params stay as text here: params become
// setup.params at the end of parse, and inputs become clips only in run, once setup.frames is
// known.
struct Options {
    std::string bundle;
    bool list = false;
    ofxhost::RenderSetup setup;
    std::vector<std::string> inputs;
    std::vector<std::string> params;
    int threads = 1;
    bool shuffle = false;
    ofxhost::HostOptions host;
    std::string out_dir;
    bool pam = false;
    std::string record;
    ofxhost::RenderFaults faults;
};

// Prints the problem and the usage text, then exits with status 2, apart from the status 1 that
// run and main give for failed renders. Being noreturn lets callers use it inside an expression,
// as the --depth choice does.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "pointillo-ofx-host: " << problem << "\n"
              << "usage: pointillo-ofx-host BUNDLE --list\n"
              << "       pointillo-ofx-host BUNDLE --plugin ID --context transition|filter|general "
                 "--input A.png [--input B.png] --fps F --frames N [--param \"NAME=VALUE\"]... "
                 "[--depth 8|16|32] [--render-scale S] [--threads T] [--shuffle] [--no-temporal] "
                 "[--pam] -o DIR\n";
    std::exit(2);
}

// Reads a whole argument as a finite double. Anything else ends in usage: a partial parse, a throw
// from stod, empty text, or inf and nan.
double number(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    double v = 0.0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        // Forces the check below to fail when stod threw.
        used = 0;
    }
    // Trailing text is refused this way: "2.5s" stops stod at 3 characters of 4.
    if (used != text.size() || text.empty() || !std::isfinite(v)) {
        usage(what + " must be a number, got \"" + text + "\"");
    }
    return v;
}

// One key's value. "#rrggbb" gives three channels, each pair of hex digits divided by 255, so
// "#ff8000" gives 1, 128/255 (about 0.502) and 0. Any other text is one number in values[0], with
// the other two left at 0. The time stays 0 for the caller to set.
ParamKey key_value(const std::string& text, const std::string& name) {
    ParamKey k;
    if (!text.empty() && text[0] == '#') {
        // Exactly seven characters with six hex digits after '#', so the stoi calls below always
        // see two hex digits.
        if (text.size() != 7 ||
            text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
            usage("the colour of " + name + " must be #rrggbb, got " + text);
        }
        for (int c = 0; c < 3; ++c) {
            k.values[c] = static_cast<double>(std::stoi(
                              text.substr(1 + 2 * static_cast<std::size_t>(c), 2), nullptr, 16)) /
                          255.0;
        }
        return k;
    }
    k.values[0] = number(text, "the value of " + name);
    return k;
}

// Splits NAME=VALUE at the first '=', then splits the value at commas into items, each VALUE or
// VALUE@FRAME. For example, "0@0,1@24" gives a key at time 0 with value 0 and a key at time 24
// with value 1. A single item without '@' is one constant key at time 0.
void parse_param(const std::string& arg, ofxhost::RenderSetup& setup) {
    const std::size_t eq = arg.find('=');
    // A missing '=' or an empty name (text starting with '=') is refused.
    if (eq == std::string::npos || eq == 0) {
        usage("--param takes \"NAME=VALUE\", got \"" + arg + "\"");
    }
    const std::string name = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    std::vector<ParamKey> keys;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        // On the last item comma is npos, and substr then takes the rest of the value.
        const std::string item = value.substr(start, comma - start);
        const std::size_t at = item.find('@');
        // With no '@', at is npos and the whole item is the value.
        ParamKey k = key_value(item.substr(0, at), name);
        if (at != std::string::npos) {
            k.time = number(item.substr(at + 1), "the frame of a key of " + name);
        } else if (value.find(',') != std::string::npos) {
            usage("each key of " + name + " needs its frame (VALUE@FRAME)");
        }
        keys.push_back(k);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // A later --param with the same name replaces the earlier keys.
    setup.params[name] = keys;
}

// Walks the arguments once. The first word not starting with '-' is the bundle, and any second
// such word is an error. Params are turned into keys only after every option has been read.
Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    // Checks that a value follows before moving i onto it, so the loop's ++i then steps past the
    // value. A flag given last is an error.
    const auto next = [&](const std::string& flag) {
        if (i + 1 >= args.size()) {
            usage(flag + " needs a value");
        }
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--list") {
            o.list = true;
        } else if (a == "--plugin") {
            o.setup.plugin = next(a);
        } else if (a == "--context") {
            o.setup.context = next(a);
        } else if (a == "--input") {
            o.inputs.push_back(next(a));
        } else if (a == "--fps") {
            o.setup.fps = number(next(a), "--fps");
        } else if (a == "--frames") {
            const double n = number(next(a), "--frames");
            // Only whole numbers from 1 to a million pass, so 0 and 2.5 are refused and the cast
            // stays in range.
            if (n < 1 || n > 1e6 || n != std::floor(n)) {
                usage("--frames must be a whole number from 1");
            }
            o.setup.frames = static_cast<int32_t>(n);
        } else if (a == "--param") {
            o.params.push_back(next(a));
        } else if (a == "--depth") {
            const std::string d = next(a);
            // In the last branch usage exits. The PixelDepth::k8 after the comma only gives the
            // conditional a type.
            o.setup.depth = d == "8"    ? PixelDepth::k8
                            : d == "16" ? PixelDepth::k16
                            : d == "32" ? PixelDepth::k32
                                        : (usage("--depth must be 8, 16 or 32"), PixelDepth::k8);
        } else if (a == "--render-scale") {
            o.setup.render_scale = number(next(a), "--render-scale");
        } else if (a == "--threads") {
            const double t = number(next(a), "--threads");
            // Only whole numbers from 1 to 64 pass, so the thread count below stays in range.
            if (t < 1 || t > 64 || t != std::floor(t)) {
                usage("--threads must be a whole number from 1 to 64");
            }
            o.threads = static_cast<int>(t);
        } else if (a == "--shuffle") {
            o.shuffle = true;
        } else if (a == "--no-temporal") {
            o.host.temporal = false;
        } else if (a == "-o") {
            o.out_dir = next(a);
        } else if (a == "--pam") {
            o.pam = true;
        } else if (a == "--rows") {
            const std::string r = next(a);
            if (r != "top-down" && r != "bottom-up") {
                usage("--rows must be top-down or bottom-up");
            }
            // "bottom-up" leaves top_down false, which is the layout's default.
            o.host.layout.top_down = r == "top-down";
        } else if (a == "--origin") {
            const std::string v = next(a);
            const std::size_t comma = v.find(',');
            if (comma == std::string::npos) {
                usage("--origin takes X,Y");
            }
            // The cast truncates a fractional origin toward zero.
            o.host.layout.origin_x = static_cast<int32_t>(number(v.substr(0, comma), "--origin"));
            o.host.layout.origin_y = static_cast<int32_t>(number(v.substr(comma + 1), "--origin"));
        } else if (a == "--record") {
            o.record = next(a);
            // Names the file and also turns on recording, so each RenderedFrame carries its log.
            o.faults.record = true;
        } else if (a == "--fail-call") {
            o.faults.fail_call = static_cast<int64_t>(number(next(a), "--fail-call"));
        } else if (a == "--refuse-output") {
            o.faults.refuse_output = true;
        } else if (!a.empty() && a[0] == '-') {
            usage("unknown option " + a);
        } else if (o.bundle.empty()) {
            o.bundle = a;
        } else {
            usage("unexpected argument " + a);
        }
    }
    if (o.bundle.empty()) {
        usage("no bundle given");
    }
    // --list needs only the bundle. A render needs a plug-in, a context, at least one input and an
    // output folder, while --fps and --frames fall back to RenderSetup's 25 and 1.
    if (!o.list && (o.setup.plugin.empty() || o.setup.context.empty() || o.inputs.empty() ||
                    o.out_dir.empty())) {
        usage("--plugin, --context, --input and -o are needed to render");
    }
#if !POINTILLO_OFX_HOST_PNG_EXR
    // Without libpng and OpenEXR, a render must use --pam.
    if (!o.list && !o.pam) {
        usage("this build reads and writes PAM files only: add --pam");
    }
#endif
    for (const std::string& p : o.params) {
        parse_param(p, o.setup);
    }
    return o;
}

// Reads the whole file as bytes. A file that cannot be opened throws runtime_error, which main
// reports.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file. Only the stream state after the write is checked, and a failure
// becomes runtime_error.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Files that start with "P7" are PAM and go through decode_pam, with any error prefixed by the
// path. Other files are read as PNG, always with rgb false, so a PNG always makes an RGBA clip.
InputImage read_input(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '7') {
        try {
            return ofxhost::decode_pam(bytes);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ": " + e.what());
        }
    }
#if POINTILLO_OFX_HOST_PNG_EXR
    return {decode_png(bytes), false};
#else
    throw std::runtime_error(path + " is not a PAM file (this build reads no other)");
#endif
}

// The frame in the host's layout: alpha, red, green, blue, or red, green,
// blue alone for an RGB clip.
std::shared_ptr<HostFrame> host_frame(const ArgbImage& image, bool rgb) {
    // Packs the image's samples into a HostFrame at the image's own depth.
    auto f = std::make_shared<HostFrame>();
    f->width = image.width;
    f->height = image.height;
    f->depth = image.depth;
    f->rgb = rgb;
    // Picks the sample buffer that matches the depth.
    const auto* data = reinterpret_cast<const std::byte*>(
        image.depth == PixelDepth::k8    ? static_cast<const void*>(image.samples8.data())
        : image.depth == PixelDepth::k16 ? static_cast<const void*>(image.samples16.data())
                                         : static_cast<const void*>(image.samples32.data()));
    const auto pixel = static_cast<std::size_t>(bytes_per_pixel(image.depth));
    const std::size_t pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // An RGBA clip keeps the image's samples as they are.
    if (!rgb) {
        f->pixels.assign(data, data + pixels * pixel);
        return f;
    }
    // sample is the byte size of one of the four channels. Each pixel drops its first (alpha)
    // sample and copies the next three, so 8-byte pixels copy 6 bytes from offset 2.
    const std::size_t sample = pixel / 4;
    f->pixels.resize(pixels * sample * 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        std::memcpy(&f->pixels[p * sample * 3], data + p * pixel + sample, sample * 3);
    }
    return f;
}

// A clip of still files: one file, or a pattern with the frame number.
ClipFrames file_clip(const std::string& path, int32_t frames) {
    // Shared by every copy of the returned function, which render threads may call at once, and
    // the mutex guards both maps. frames keeps converted frames by file number, depth and factor.
    // files keeps decoded files, so each file is read once whatever the depth and factor.
    struct Cache {
        std::mutex mutex;
        std::map<std::tuple<int32_t, int, int32_t>, std::shared_ptr<const HostFrame>> frames;
        std::map<int32_t, InputImage> files;
    };
    auto cache = std::make_shared<Cache>();
    // A '%' in the path marks a moving clip. Still clips always use file number 0.
    const bool moving = path.find('%') != std::string::npos;
    return [=](double time, PixelDepth depth, int32_t factor) -> std::shared_ptr<const HostFrame> {
        int32_t n = 0;
        if (moving) {
            // Frame n covers times n to n + 1. The 1e-9 lets a time such as 2.9999999999 count as
            // 3. The clamp makes times before 0 or past the end reuse the first or last file, so
            // time 4.5 with 3 frames gives file 2.
            n = std::clamp(static_cast<int32_t>(std::floor(time + 1e-9)), 0, frames - 1);
        }
        // The lock is held through reading and converting, so only one thread decodes at a time,
        // and a frame is never built twice.
        std::lock_guard<std::mutex> lock(cache->mutex);
        const auto key = std::make_tuple(n, static_cast<int>(depth), factor);
        if (auto it = cache->frames.find(key); it != cache->frames.end()) {
            return it->second;
        }
        auto file = cache->files.find(n);
        if (file == cache->files.end()) {
            std::string name = path;
            if (moving) {
                char text[4096];
                // The path is the format and n its argument, so clip_%05d.png with n 7 names
                // clip_00007.png. Names longer than 4095 characters are cut short.
                std::snprintf(text, sizeof text, path.c_str(), n);
                name = text;
            }
            file = cache->files.emplace(n, read_input(name)).first;
        }
        const InputImage& in = file->second;
        auto frame =
            host_frame(downsample_layer(premultiply_layer(in.image, depth), factor), in.rgb);
        cache->frames[key] = frame;
        return frame;
    };
}

#if POINTILLO_OFX_HOST_PNG_EXR
// The renderer's file rule for the output as the plug-in left it.
std::vector<uint8_t> frame_file(const ofxhost::RenderedFrame& f) {
    // 32-bit output goes straight into an EXR image (16 bytes, four floats per pixel), still
    // premultiplied. 8-bit and 16-bit output is unpremultiplied into a straight image with alpha
    // last, written as PNG at 8 or 16 bits.
    const std::size_t pixels =
        static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    if (f.depth == PixelDepth::k32) {
        ArgbImage image = make_argb_image(f.width, f.height, PixelDepth::k32);
        std::memcpy(image.samples32.data(), f.pixels.data(), pixels * 16);
        return encode_exr(image);
    }
    StraightImage image =
        make_straight_image(f.width, f.height, f.depth == PixelDepth::k8 ? 8 : 16);
    for (std::size_t p = 0; p < pixels; ++p) {
        uint32_t argb[4];
        for (int c = 0; c < 4; ++c) {
            if (f.depth == PixelDepth::k8) {
                argb[c] = static_cast<uint8_t>(f.pixels[p * 4 + static_cast<std::size_t>(c)]);
            } else {
                uint16_t v = 0;
                // The copy reads each 16-bit sample out of the byte vector without assuming its
                // alignment.
                std::memcpy(&v, f.pixels.data() + p * 8 + static_cast<std::size_t>(c) * 2, 2);
                argb[c] = v;
            }
        }
        uint16_t* out = &image.samples[p * 4];
        for (int c = 0; c < 3; ++c) {
            // Samples 1 to 3 are red, green and blue, divided out by sample 0, the alpha, at the
            // frame's depth.
            out[c] = f.depth == PixelDepth::k8 ? unpremultiply_8(argb[c + 1], argb[0])
                                               : unpremultiply_16(argb[c + 1], argb[0]);
        }
        out[3] = static_cast<uint16_t>(argb[0]);
    }
    return encode_png(image);
}
#endif

std::string pam_file_name(int32_t frame) {
    char name[32];
    // The frame number is padded to five digits whatever the depth, so frame 12 writes
    // frame_00012.pam.
    std::snprintf(name, sizeof name, "frame_%05d.pam", static_cast<int>(frame));
    return name;
}

// Loads the bundle. With --list it prints each plug-in's id and contexts. Otherwise it makes one
// clip per input in the order given and renders every frame once on o.threads threads. All threads
// share one instance between begin_sequence and end_sequence.
int run(const Options& o) {
    ofxhost::Host host(o.bundle, o.host);
    if (o.list) {
        for (const ofxhost::PluginEntry& p : host.plugins()) {
            std::cout << p.id;
            for (const std::string& c : p.contexts) {
                std::cout << ' ' << c;
            }
            std::cout << '\n';
        }
        return 0;
    }
    ofxhost::RenderSetup setup = o.setup;
    for (const std::string& input : o.inputs) {
        setup.inputs.push_back(file_clip(input, setup.frames));
    }
    std::filesystem::create_directories(o.out_dir);
    // order holds 0 to frames - 1. --shuffle permutes it with a random seed, so renders are asked
    // for out of sequence.
    std::vector<int32_t> order(static_cast<std::size_t>(setup.frames));
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int32_t>(i);
    }
    if (o.shuffle) {
        std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
    }
    int failures = 0;
    {
        auto instance = host.instantiate(setup);
        instance->begin_sequence();
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::vector<std::string> log;
        const auto work = [&] {
            // Each thread claims the next index atomically, so every frame is rendered exactly
            // once whatever the thread count. Files are written outside the lock, since each frame
            // has its own file.
            for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
                const int32_t n = order[i];
                const ofxhost::RenderedFrame f = instance->render(n, o.faults);
                if (f.status == kOfxStatOK) {
                    const std::filesystem::path dir(o.out_dir);
#if POINTILLO_OFX_HOST_PNG_EXR
                    if (!o.pam) {
                        write_file(dir / frame_file_name(n, setup.depth), frame_file(f));
                    }
#endif
                    if (o.pam) {
                        write_file(dir / pam_file_name(n), ofxhost::encode_pam(f));
                    }
                }
                // Serialises the shared log, the failure count and the error output.
                std::lock_guard<std::mutex> lock(mutex);
                for (const std::string& line : f.log) {
                    // Lines carry their frame number, and frames appear in the order they
                    // finished.
                    log.push_back("frame " + std::to_string(n) + ": " + line);
                }
                if (f.status != kOfxStatOK) {
                    ++failures;
                    std::cerr << "pointillo-ofx-host: frame " << n << " failed (status " << f.status
                              << ")" << (f.message.empty() ? "" : ": ") << f.message << "\n";
                }
            }
        };
        std::vector<std::thread> threads;
        // Starts threads - 1 extra threads, and the calling thread works too, so --threads 1
        // renders on the main thread alone.
        for (int t = 1; t < o.threads; ++t) {
            threads.emplace_back(work);
        }
        work();
        for (std::thread& t : threads) {
            t.join();
        }
        // Called only once every thread has been joined and no render is running.
        instance->end_sequence();
        if (!o.record.empty()) {
            // The record is written once all frames are done, with each frame's lines kept
            // together.
            std::ofstream out(o.record);
            for (const std::string& line : log) {
                out << line << '\n';
            }
        }
    }
    // Any image or allocation the plug-in still holds makes the run fail, even when every frame
    // rendered.
    if (host.live_images() != 0 || host.live_allocations() != 0) {
        std::cerr << "pointillo-ofx-host: the plug-in kept " << host.live_images() << " images and "
                  << host.live_allocations() << " allocations\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Parsing runs outside the try, so bad arguments exit with 2 through usage. Errors thrown from
    // run, such as a bundle that will not load or an unreadable input, are printed and give 1.
    const Options options = parse(argc, argv);
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "pointillo-ofx-host: " << e.what() << "\n";
        return 1;
    }
}
