/*
 * Runs an OpenFX image-effect plug-in from a bundle folder for testing. Host loads the binary,
 * hands each image-effect plug-in fetch_suite, and drives load and describe; instantiate describes
 * a context once, builds an instance Effect whose input clips are wired to the setup's frame
 * sources, keys its parameters and applies the clip preferences. Instance::render then walks the
 * region-of-definition, regions-of-interest, frames-needed, identity and render actions and
 * repacks the output as top-down ARGB. Suite functions reach the current render through the
 * thread-local t_render and t_calls, which render sets and restores and multi_thread copies into
 * its workers. Images and memory blocks are tracked in g_registry so leaks can be counted.
 */
#include "host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pointillo::ofxhost {
namespace {

#if defined(_WIN32)
// Names the folder under Contents that holds the binary for this platform: Win64, Linux-aarch64,
// or Linux-x86-64 for any other Unix build.
constexpr const char* kArchitecture = "Win64";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "Linux-aarch64";
#else
constexpr const char* kArchitecture = "Linux-x86-64";
#endif

struct ShortContext {
    const char* name;
    const char* ofx;
};
// One table serves both directions between the short names used by the setup and the OpenFX
// context strings.
constexpr ShortContext kContexts[] = {
    {"transition", kOfxImageEffectContextTransition},
    {"filter", kOfxImageEffectContextFilter},
    {"general", kOfxImageEffectContextGeneral},
};

// An OpenFX context missing from the table passes through unchanged, so a plug-in entry can list
// contexts the host cannot instantiate.
std::string short_context(const std::string& ofx) {
    for (const ShortContext& c : kContexts) {
        if (ofx == c.ofx) {
            return c.name;
        }
    }
    return ofx;
}

std::string ofx_context(const std::string& name) {
    for (const ShortContext& c : kContexts) {
        if (name == c.name) {
            return c.ofx;
        }
    }
    // Only the three short names are accepted; anything else throws with the choices listed.
    throw std::runtime_error("unknown context " + name + " (transition, filter or general)");
}

// k32, and any value outside the enum, falls through to float.
const char* depth_name(PixelDepth depth) {
    switch (depth) {
    case PixelDepth::k8:
        return kOfxBitDepthByte;
    case PixelDepth::k16:
        return kOfxBitDepthShort;
    case PixelDepth::k32:
        break;
    }
    return kOfxBitDepthFloat;
}

std::ptrdiff_t sample_bytes(PixelDepth depth) {
    // One, two or four bytes a sample; anything that is neither k8 nor k16 counts as four.
    return depth == PixelDepth::k8 ? 1 : (depth == PixelDepth::k16 ? 2 : 4);
}

// ---- the objects behind the handles ----

struct Param {
    std::string name;
    std::string type;
    PropertySet props;
    // Kept sorted by time by instantiate; value_at blends neighbouring keys and reads the default
    // property when there are none.
    std::vector<ParamKey> keys; // none: the default
};

struct ParamSet {
    // The parameter set's own properties, handed out by paramSetGetPropertySet.
    PropertySet props;
    std::vector<std::unique_ptr<Param>> params;

    // Linear search returning the first match; param_define refuses duplicates, so names are
    // unique.
    Param* find(const std::string& name) {
        for (auto& p : params) {
            if (p->name == name) {
                return p.get();
            }
        }
        return nullptr;
    }
};

struct Clip {
    // Matched against the name the plug-in passes to clipGetHandle.
    std::string name;
    PropertySet props;
    bool output = false;
    // Called with time, depth and a downscale factor; inputs are connected at instantiate in clip
    // definition order.
    ClipFrames frames; // inputs; empty when not connected
    // Taken from the frame at time 0 and scale 1, and used by clip_rod and the project size.
    int32_t width = 0; // full-resolution pixels
    int32_t height = 0;
    bool rgb_frames = false;                         // the host's frames have no alpha
    // Set by default_components and possibly replaced by honour_preferences; component_count turns
    // it into 3 or 4 samples a pixel.
    std::string components = kOfxImageComponentRGBA; // what its images hand
    std::string premultiplication = kOfxImagePreMultiplied;
};

struct Effect {
    // The same type serves as descriptor, per-context description and instance; its own address is
    // the handle the plug-in receives.
    PropertySet props;
    ParamSet params;
    // Owned through unique_ptr so each Clip keeps its address, which is its handle, as the vector
    // grows.
    std::vector<std::unique_ptr<Clip>> clips;

    Clip* clip(const std::string& name) {
        for (auto& c : clips) {
            if (c->name == name) {
                return c.get();
            }
        }
        return nullptr;
    }
};

struct Image {
    PropertySet props;
    // Input images own their pixels here; the output image's vector stays empty because its data
    // pointer addresses the render's own buffer.
    std::vector<std::byte> storage; // inputs own their pixels; the output's are the render's
};

struct HostMutex {
    // Recursive so one thread may lock it repeatedly, which mutex_create relies on when it takes
    // lock_count locks at once.
    std::recursive_mutex mutex;
};

// One render on one thread (and the threads it spawns).
struct RenderContext {
    Effect* effect = nullptr;
    // Render scale; clip_get_image asks input frames at the factor lround(1 / scale).
    double scale = 1.0;
    PixelDepth depth = PixelDepth::k8;
    // When set, clipGetImage on the output clip fails, so a test can check the plug-in's handling
    // of a missing output.
    bool refuse_output = false;
    CallContext calls;
    OfxRectI output_bounds{};
    std::vector<std::byte> output; // the output image's storage
    // Addresses the bottom-left pixel inside output; with a top-down layout that is the last row
    // of the vector and output_rowbytes is negative.
    std::byte* output_data = nullptr;
    std::ptrdiff_t output_rowbytes = 0;
    // The last message posted for this render's effect; returned with the frame.
    std::string message;
};

// Null outside Instance::render, so clip_get_image fails there; threads started by multi_thread
// copy it from their parent.
thread_local RenderContext* t_render = nullptr;
// True only on threads multi_thread started; it blocks nesting and decides what multiThreadIndex
// reports.
thread_local bool t_spawned = false;
thread_local unsigned int t_thread_index = 0;
// When null, current_calls falls back to g_host_calls, which counts the suite calls made outside
// any render, such as during load and describe.
thread_local CallContext* t_calls = nullptr;
CallContext g_host_calls;

// Process-wide: every Host writes options and cpus here, and every image and allocation suite
// shares the two sets under one mutex.
struct Registry {
    std::mutex mutex;
    std::set<Image*> images;
    // Blocks from the memory suite and the image memory suite share this set, so either free
    // function accepts a block from either allocator.
    std::set<void*> memory;
    HostOptions options;
    unsigned int cpus = 1;
};
Registry g_registry;

Effect* effect_of(OfxImageEffectHandle h) {
    // Handles are raw host object pointers cast back without any check; a stale or foreign handle
    // is used as is.
    return reinterpret_cast<Effect*>(h);
}
Clip* clip_of(OfxImageClipHandle h) {
    return reinterpret_cast<Clip*>(h);
}
Param* param_of(OfxParamHandle h) {
    return reinterpret_cast<Param*>(h);
}
ParamSet* param_set_of(OfxParamSetHandle h) {
    return reinterpret_cast<ParamSet*>(h);
}

std::string time_text(double t) {
    char text[40];
    // %.17g prints enough digits to read the double back exactly; the result goes into call log
    // text.
    std::snprintf(text, sizeof text, "%.17g", t);
    return text;
}

// ---- pixel rectangles at the render scale ----

OfxRectI pixel_rect(const OfxRectD& r, double scale) {
    // Lower edges round down and upper edges up so the pixel rectangle covers the whole canonical
    // one: x 0.5 to 99.5 at scale 0.5 gives floor(0.25) = 0 and ceil(49.75) = 50.
    return {static_cast<int>(std::floor(r.x1 * scale)), static_cast<int>(std::floor(r.y1 * scale)),
            static_cast<int>(std::ceil(r.x2 * scale)), static_cast<int>(std::ceil(r.y2 * scale))};
}

OfxRectD clip_rod(const Clip& clip) {
    const ImageLayout& l = g_registry.options.layout;
    // The output, an unconnected input and an input of zero width all report an empty rectangle.
    if (clip.output || !clip.frames || clip.width <= 0) {
        return {0, 0, 0, 0};
    }
    // Placed at the layout's origin with the clip's full-resolution size: origin (10, 20) and 1920
    // x 1080 give (10, 20, 1930, 1100).
    return {static_cast<double>(l.origin_x), static_cast<double>(l.origin_y),
            static_cast<double>(l.origin_x + clip.width),
            static_cast<double>(l.origin_y + clip.height)};
}

int component_count(const std::string& components) {
    // Only the exact RGB string gives 3; every other component string is treated as 4 samples.
    return components == kOfxImageComponentRGB ? 3 : 4;
}

// Storage for an image of `bounds` at `depth` with `components` samples a
// pixel in the host's layout; the data pointer addresses the bottom-left
// pixel.
void lay_out(const OfxRectI& bounds, PixelDepth depth, int components,
             std::vector<std::byte>& storage, std::byte*& data, std::ptrdiff_t& rowbytes) {
    const ImageLayout& l = g_registry.options.layout;
    const std::ptrdiff_t width = bounds.x2 - bounds.x1;
    const std::ptrdiff_t height = bounds.y2 - bounds.y1;
    // Each row holds width x components x sample bytes plus the layout padding, and storage is
    // zeroed.
    const std::ptrdiff_t row = width * components * sample_bytes(depth) + l.padding;
    storage.assign(static_cast<std::size_t>(row * height), std::byte{0});
    // A top-down layout stores the top row first, so data starts at the last stored row and steps
    // backwards: with 3 rows of 100 bytes, data sits at byte 200 and row j = 2 at byte 0. An empty
    // image keeps a positive stride.
    if (l.top_down && height > 0) {
        data = storage.data() + (height - 1) * row;
        rowbytes = -row;
    } else {
        data = storage.data();
        rowbytes = row;
    }
}

// A frame's pixel (a, r, g, b, or r, g, b in an RGB frame; shorts
// 0..32768) as OpenFX's r, g, b and, in `count` 4, a (shorts 0..65535). An RGB
// frame's alpha is full: RGB is opaque.
void to_ofx_pixel(const std::byte* in, bool rgb_frame, PixelDepth depth, std::byte* out,
                  int count) {
    for (int c = 0; c < count; ++c) {
        // The frame's sample of component c; none for an RGB frame's alpha.
        const int from = c < 3 ? c + (rgb_frame ? 0 : 1) : (rgb_frame ? -1 : 0);
        switch (depth) {
        case PixelDepth::k8:
            out[c] = from < 0 ? std::byte{255} : in[from];
            break;
        case PixelDepth::k16: {
            // 32768 is full in the frame's range, so a missing alpha becomes 65535 after scaling.
            uint16_t v = 32768;
            if (from >= 0) {
                std::memcpy(&v, in + from * 2, 2);
            }
            const auto w =
                static_cast<uint16_t>(std::min((uint32_t{v} * 65535u + 16384u) / 32768u, 65535u));
            std::memcpy(out + c * 2, &w, 2);
            break;
        }
        case PixelDepth::k32: {
            // Floats are copied unchanged; a missing alpha is 1.0.
            float v = 1.0f;
            if (from >= 0) {
                std::memcpy(&v, in + from * 4, 4);
            }
            std::memcpy(out + c * 4, &v, 4);
            break;
        }
        }
    }
}

void set_image_props(Image& image, const Clip& clip, const OfxRectI& bounds, PixelDepth depth,
                     double scale, std::byte* data, std::ptrdiff_t rowbytes, int serial) {
    PropertySet& p = image.props;
    p.set_string(kOfxPropType, {kOfxTypeImage});
    p.set_string(kOfxImageEffectPropPixelDepth, {depth_name(depth)});
    p.set_string(kOfxImageEffectPropComponents, {clip.components});
    p.set_string(kOfxImageEffectPropPreMultiplication, {clip.premultiplication});
    p.set_double(kOfxImageEffectPropRenderScale, {scale, scale});
    p.set_double(kOfxImagePropPixelAspectRatio, {1.0});
    // The same bounds serve as the image's bounds and its region of definition, since every image
    // covers its whole clip.
    p.set_pointer(kOfxImagePropData, {data});
    p.set_int(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
    p.set_int(kOfxImagePropRegionOfDefinition, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
    // Narrowed to int as the property type needs; a negative stride marks a top-down layout.
    p.set_int(kOfxImagePropRowBytes, {static_cast<int>(rowbytes)});
    p.set_string(kOfxImagePropField, {kOfxImageFieldNone});
    p.set_string("OfxImagePropUniqueIdentifier", {std::to_string(serial)});
}

// Atomic because images can be fetched from multi_thread workers; the first image is numbered 1.
std::atomic<int> g_image_serial{0};

Image* new_image() {
    auto* image = new Image;
    // Registered under the registry mutex so clip_release_image can find it and live_images counts
    // it until released.
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    g_registry.images.insert(image);
    return image;
}

// The property set of an effect, clip, parameter set or parameter, as each
// suite's get-property-set function hands it.
template <typename Object>
OfxStatus hand_property_set(const char* call, Object* object, OfxPropertySetHandle* props) {
    // A nonzero suite_call answer makes the call fail with a bad-handle status before the
    // arguments are looked at.
    if (suite_call(call)) {
        return kOfxStatErrBadHandle;
    }
    if (object == nullptr || props == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *props = object->props.handle();
    return kOfxStatOK;
}

// ---- the image effect suite ----

OfxStatus get_property_set(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
    return hand_property_set("getPropertySet", effect_of(h), props);
}

OfxStatus get_param_set(OfxImageEffectHandle h, OfxParamSetHandle* set) {
    if (suite_call("getParamSet")) {
        return kOfxStatErrBadHandle;
    }
    if (h == nullptr || set == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *set = reinterpret_cast<OfxParamSetHandle>(&effect_of(h)->params);
    return kOfxStatOK;
}

OfxStatus clip_define(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
    if (suite_call("clipDefine", [&] { return std::string(name != nullptr ? name : ""); })) {
        return kOfxStatErrUnknown;
    }
    if (h == nullptr || name == nullptr || props == nullptr) {
        return kOfxStatErrBadHandle;
    }
    Effect* e = effect_of(h);
    // A second definition of the same name is refused rather than replacing the first.
    if (e->clip(name) != nullptr) {
        return kOfxStatErrExists;
    }
    auto clip = std::make_unique<Clip>();
    clip->name = name;
    // The output is recognised by its standard name alone; every other clip is an input.
    clip->output = clip->name == kOfxImageEffectOutputClipName;
    clip->props.open = true;
    clip->props.set_string(kOfxPropType, {kOfxTypeClip});
    clip->props.set_string(kOfxPropName, {name});
    clip->props.set_string(kOfxPropLabel, {name});
    clip->props.set_int(kOfxImageClipPropOptional, {0});
    clip->props.set_int(kOfxImageEffectPropSupportsTiles, {1});
    clip->props.set_int(kOfxImageEffectPropTemporalClipAccess, {0});
    *props = clip->props.handle();
    // Appended so definition order survives; instantiate connects the setup's inputs in this
    // order.
    e->clips.push_back(std::move(clip));
    return kOfxStatOK;
}

OfxStatus clip_get_handle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                          OfxPropertySetHandle* props) {
    if (suite_call("clipGetHandle", [&] { return std::string(name != nullptr ? name : ""); })) {
        return kOfxStatErrBadHandle;
    }
    if (h == nullptr || name == nullptr || clip == nullptr) {
        return kOfxStatErrBadHandle;
    }
    Clip* c = effect_of(h)->clip(name);
    // An unknown clip name gives kOfxStatErrUnknown, not a bad handle; the properties pointer is
    // optional.
    if (c == nullptr) {
        return kOfxStatErrUnknown;
    }
    *clip = reinterpret_cast<OfxImageClipHandle>(c);
    if (props != nullptr) {
        *props = c->props.handle();
    }
    return kOfxStatOK;
}

OfxStatus clip_get_property_set(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
    return hand_property_set("clipGetPropertySet", clip_of(clip), props);
}

// The requested region is ignored: each image covers the whole clip.
OfxStatus clip_get_image(OfxImageClipHandle handle, OfxTime time, const OfxRectD* /*region*/,
                         OfxPropertySetHandle* out) {
    Clip* clip = clip_of(handle);
    if (suite_call("clipGetImage", [&] {
            return (clip != nullptr ? clip->name : std::string("(null)")) + " " + time_text(time);
        })) {
        return kOfxStatErrMemory;
    }
    if (clip == nullptr || out == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *out = nullptr;
    RenderContext* render = t_render;
    if (render == nullptr) {
        return kOfxStatFailed; // images exist only inside a render
    }
    // Taken before the checks below, so a failed request still uses up a serial.
    const int serial = ++g_image_serial;
    if (clip->output) {
        if (render->refuse_output) {
            return kOfxStatFailed;
        }
        // The output image wraps the render's output buffer directly; nothing is copied, so the
        // plug-in writes straight into what render later repacks.
        Image* image = new_image();
        set_image_props(*image, *clip, render->output_bounds, render->depth, render->scale,
                        render->output_data, render->output_rowbytes, serial);
        *out = image->props.handle();
        return kOfxStatOK;
    }
    if (!clip->frames) {
        return kOfxStatFailed;
    }
    // The downscale factor passed to the frame source: scale 0.25 gives lround(4.0) = 4.
    const auto factor = static_cast<int32_t>(std::lround(1.0 / render->scale));
    std::shared_ptr<const HostFrame> frame = clip->frames(time, render->depth, factor);
    if (frame == nullptr) {
        return kOfxStatFailed;
    }
    const OfxRectI bounds = pixel_rect(clip_rod(*clip), render->scale);
    // The frame must match the clip's pixel rectangle at this scale, the render depth and the
    // clip's RGB flag; any mismatch returns kOfxStatErrFormat before an image is made.
    if (frame->width != bounds.x2 - bounds.x1 || frame->height != bounds.y2 - bounds.y1 ||
        frame->depth != render->depth || frame->rgb != clip->rgb_frames) {
        return kOfxStatErrFormat;
    }
    Image* image = new_image();
    std::byte* data = nullptr;
    std::ptrdiff_t rowbytes = 0;
    const int count = component_count(clip->components);
    lay_out(bounds, render->depth, count, image->storage, data, rowbytes);
    // Frames are packed with no padding; the OpenFX side uses the clip's component count, so an
    // RGB frame can fill an RGBA image and the other way around.
    const std::ptrdiff_t in_px = (frame->rgb ? 3 : 4) * sample_bytes(render->depth);
    const std::ptrdiff_t out_px = count * sample_bytes(render->depth);
    for (int32_t j = 0; j < frame->height; ++j) {
        // OpenFX row j counts from the bottom; the frame's rows from the top.
        const std::byte* in =
            frame->pixels.data() +
            static_cast<std::ptrdiff_t>(frame->height - 1 - j) * frame->width * in_px;
        std::byte* row = data + static_cast<std::ptrdiff_t>(j) * rowbytes;
        for (int32_t x = 0; x < frame->width; ++x) {
            to_ofx_pixel(in + x * in_px, frame->rgb, render->depth, row + x * out_px, count);
        }
    }
    set_image_props(*image, *clip, bounds, render->depth, render->scale, data, rowbytes, serial);
    *out = image->props.handle();
    return kOfxStatOK;
}

// A failed release still releases: the plug-in has nothing else it could do.
OfxStatus clip_release_image(OfxPropertySetHandle handle) {
    // The fault answer is read first but only applied to the status, so the image is released
    // either way; an unknown or already released handle gives bad handle.
    const bool fail = suite_call("clipReleaseImage");
    Image* image = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        // A linear search by property handle, the only key the plug-in holds.
        for (Image* i : g_registry.images) {
            if (i->props.handle() == handle) {
                image = i;
                break;
            }
        }
        if (image == nullptr) {
            return kOfxStatErrBadHandle;
        }
        g_registry.images.erase(image);
    }
    // Deleted after the registry lock is dropped; it is already out of the set, so no other thread
    // can find it.
    delete image;
    return fail ? kOfxStatFailed : kOfxStatOK;
}

OfxStatus clip_get_region_of_definition(OfxImageClipHandle handle, OfxTime time, OfxRectD* bounds) {
    Clip* clip = clip_of(handle);
    if (suite_call("clipGetRegionOfDefinition", [&] {
            return (clip != nullptr ? clip->name : std::string("(null)")) + " " + time_text(time);
        })) {
        return kOfxStatErrBadHandle;
    }
    if (clip == nullptr || bounds == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *bounds = clip_rod(*clip);
    return kOfxStatOK;
}

int abort_render(OfxImageEffectHandle) {
    // Reports an abort only when suite_call answers true; otherwise a render never aborts.
    return suite_call("abort") ? 1 : 0;
}

OfxStatus image_memory_alloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* handle) {
    if (suite_call("imageMemoryAlloc")) {
        return kOfxStatErrMemory;
    }
    if (handle == nullptr) {
        return kOfxStatErrBadHandle;
    }
    // At least one byte so a zero-byte request gets a distinct non-null handle.
    void* p = std::malloc(bytes > 0 ? bytes : 1);
    if (p == nullptr) {
        return kOfxStatErrMemory;
    }
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    g_registry.memory.insert(p);
    *handle = static_cast<OfxImageMemoryHandle>(p);
    return kOfxStatOK;
}

OfxStatus image_memory_free(OfxImageMemoryHandle handle) {
    const bool fail = suite_call("imageMemoryFree");
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        // An unknown or twice-freed handle is refused without calling free; a known one is freed
        // even under an injected fault.
        if (g_registry.memory.erase(handle) == 0) {
            return kOfxStatErrBadHandle;
        }
    }
    std::free(handle);
    return fail ? kOfxStatFailed : kOfxStatOK;
}

OfxStatus image_memory_lock(OfxImageMemoryHandle handle, void** data) {
    if (suite_call("imageMemoryLock")) {
        return kOfxStatErrMemory;
    }
    if (data == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *data = handle;
    return kOfxStatOK;
}

OfxStatus image_memory_unlock(OfxImageMemoryHandle) {
    if (suite_call("imageMemoryUnlock")) {
        return kOfxStatFailed;
    }
    return kOfxStatOK;
}

// Positional, so the order must follow the fields of OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kEffectSuite = {
    get_property_set,      get_param_set,      clip_define,        clip_get_handle,
    clip_get_property_set, clip_get_image,     clip_release_image, clip_get_region_of_definition,
    abort_render,          image_memory_alloc, image_memory_free,  image_memory_lock,
    image_memory_unlock};

// ---- the parameter suite ----

OfxStatus param_define(OfxParamSetHandle set, const char* type, const char* name,
                       OfxPropertySetHandle* props) {
    if (suite_call("paramDefine", [&] { return std::string(name != nullptr ? name : ""); })) {
        return kOfxStatErrUnknown;
    }
    if (set == nullptr || type == nullptr || name == nullptr) {
        return kOfxStatErrBadHandle;
    }
    ParamSet* s = param_set_of(set);
    // Duplicate names are refused, which keeps ParamSet::find unambiguous.
    if (s->find(name) != nullptr) {
        return kOfxStatErrExists;
    }
    auto p = std::make_unique<Param>();
    p->name = name;
    p->type = type;
    p->props.open = true;
    p->props.set_string(kOfxPropType, {kOfxTypeParameter});
    p->props.set_string(kOfxPropName, {name});
    p->props.set_string(kOfxParamPropType, {type});
    p->props.set_string(kOfxPropLabel, {name});
    // Every parameter gets an empty parent, whatever group the plug-in later sets.
    p->props.set_string(kOfxParamPropParent, {""});
    // The property handle is optional here, unlike in clipDefine.
    if (props != nullptr) {
        *props = p->props.handle();
    }
    s->params.push_back(std::move(p));
    return kOfxStatOK;
}

OfxStatus param_get_handle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                           OfxPropertySetHandle* props) {
    if (suite_call("paramGetHandle", [&] { return std::string(name != nullptr ? name : ""); })) {
        return kOfxStatErrUnknown;
    }
    if (set == nullptr || name == nullptr || param == nullptr) {
        return kOfxStatErrBadHandle;
    }
    Param* p = param_set_of(set)->find(name);
    if (p == nullptr) {
        return kOfxStatErrUnknown;
    }
    *param = reinterpret_cast<OfxParamHandle>(p);
    if (props != nullptr) {
        *props = p->props.handle();
    }
    return kOfxStatOK;
}

OfxStatus param_set_get_property_set(OfxParamSetHandle set, OfxPropertySetHandle* props) {
    return hand_property_set("paramSetGetPropertySet", param_set_of(set), props);
}

OfxStatus param_get_property_set(OfxParamHandle param, OfxPropertySetHandle* props) {
    return hand_property_set("paramGetPropertySet", param_of(param), props);
}

int components_of(const std::string& type) {
    // Only RGB colours carry three values; every other type uses the first.
    if (type == kOfxParamTypeRGB) {
        return 3;
    }
    return 1;
}

bool interpolates(const std::string& type) {
    // Only doubles and colours blend between keys; integers, booleans and choices step.
    return type == kOfxParamTypeDouble || type == kOfxParamTypeRGB;
}

// Linear between keys for doubles and colours, each key held for the rest;
// the default without keys.
void value_at(const Param& p, double time, double out[3]) {
    const int n = components_of(p.type);
    if (p.keys.empty()) {
        for (int c = 0; c < n; ++c) {
            // The default is read as a double, falling back to the integer default converted, so
            // integer, boolean and choice parameters work too.
            out[c] =
                p.props.get_double(kOfxParamPropDefault, c,
                                   static_cast<double>(p.props.get_int(kOfxParamPropDefault, c)));
        }
        return;
    }
    // At or before the first key, and for a NaN time, the first key's values hold.
    if (!(time > p.keys.front().time)) {
        std::copy_n(p.keys.front().values, n, out);
        return;
    }
    if (time >= p.keys.back().time) {
        std::copy_n(p.keys.back().values, n, out);
        return;
    }
    // Finds the first key later than time; the loop stops before the end because time is below the
    // last key's time.
    std::size_t k = 1;
    while (p.keys[k].time <= time) {
        ++k;
    }
    const ParamKey& k0 = p.keys[k - 1];
    const ParamKey& k1 = p.keys[k];
    for (int c = 0; c < n; ++c) {
        // A linear blend: keys (0, 0) and (10, 100) at time 2.5 give 0 + 100 * 0.25 = 25; stepping
        // types keep the earlier key.
        out[c] = interpolates(p.type) ? k0.values[c] + (k1.values[c] - k0.values[c]) *
                                                           ((time - k0.time) / (k1.time - k0.time))
                                      : k0.values[c];
    }
}

OfxStatus get_value(const char* fn, OfxParamHandle handle, double time, va_list args) {
    Param* p = param_of(handle);
    if (suite_call(fn, [&] {
            return (p != nullptr ? p->name : std::string("(null)")) + " " + time_text(time);
        })) {
        return kOfxStatErrBadHandle;
    }
    if (p == nullptr) {
        return kOfxStatErrBadHandle;
    }
    double v[3] = {0, 0, 0};
    value_at(*p, time, v);
    // The caller's varargs must match the type: one double pointer, three for a colour, one int
    // pointer for integer, boolean or choice.
    if (p->type == kOfxParamTypeDouble) {
        *va_arg(args, double*) = v[0];
    } else if (p->type == kOfxParamTypeRGB) {
        for (double c : v) {
            *va_arg(args, double*) = c;
        }
    } else if (p->type == kOfxParamTypeInteger || p->type == kOfxParamTypeBoolean ||
               p->type == kOfxParamTypeChoice) {
        *va_arg(args, int*) = static_cast<int>(std::lround(v[0]));
    } else {
        // Other types, strings included, are refused without touching the arguments.
        return kOfxStatErrUnsupported;
    }
    return kOfxStatOK;
}

OfxStatus param_get_value(OfxParamHandle handle, ...) {
    va_list args;
    va_start(args, handle);
    // paramGetValue evaluates at time 0.
    const OfxStatus s = get_value("paramGetValue", handle, 0.0, args);
    va_end(args);
    return s;
}

OfxStatus param_get_value_at_time(OfxParamHandle handle, OfxTime time, ...) {
    va_list args;
    va_start(args, time);
    const OfxStatus s = get_value("paramGetValueAtTime", handle, time, args);
    va_end(args);
    return s;
}

// Shared by several suite slots, so the name recorded in the call log does not tell them apart.
OfxStatus param_unsupported(OfxParamHandle, ...) {
    suite_call("paramSetValue");
    return kOfxStatErrUnsupported;
}
OfxStatus param_unsupported_at(OfxParamHandle, OfxTime, ...) {
    suite_call("paramAtTime");
    return kOfxStatErrUnsupported;
}
OfxStatus param_unsupported_integral(OfxParamHandle, OfxTime, OfxTime, ...) {
    suite_call("paramGetIntegral");
    return kOfxStatErrUnsupported;
}
OfxStatus param_get_num_keys(OfxParamHandle handle, unsigned int* n) {
    if (suite_call("paramGetNumKeys")) {
        return kOfxStatErrBadHandle;
    }
    if (handle == nullptr || n == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *n = static_cast<unsigned int>(param_of(handle)->keys.size());
    return kOfxStatOK;
}
OfxStatus param_get_key_time(OfxParamHandle handle, unsigned int nth, OfxTime* time) {
    if (suite_call("paramGetKeyTime")) {
        return kOfxStatErrBadHandle;
    }
    if (handle == nullptr || time == nullptr) {
        return kOfxStatErrBadHandle;
    }
    const auto& keys = param_of(handle)->keys;
    // Past the last key gives kOfxStatErrBadIndex.
    if (nth >= keys.size()) {
        return kOfxStatErrBadIndex;
    }
    *time = keys[nth].time;
    return kOfxStatOK;
}
OfxStatus param_get_key_index(OfxParamHandle, OfxTime, int, int* index) {
    suite_call("paramGetKeyIndex");
    // Always fails, reporting index -1.
    if (index != nullptr) {
        *index = -1;
    }
    return kOfxStatFailed;
}
OfxStatus param_delete_key(OfxParamHandle, OfxTime) {
    suite_call("paramDeleteKey");
    return kOfxStatErrUnsupported;
}
OfxStatus param_delete_all_keys(OfxParamHandle) {
    suite_call("paramDeleteAllKeys");
    return kOfxStatErrUnsupported;
}
OfxStatus param_copy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
    suite_call("paramCopy");
    return kOfxStatErrUnsupported;
}
// Edit brackets are accepted and change nothing.
OfxStatus param_edit_begin(OfxParamSetHandle, const char*) {
    suite_call("paramEditBegin");
    return kOfxStatOK;
}
OfxStatus param_edit_end(OfxParamSetHandle) {
    suite_call("paramEditEnd");
    return kOfxStatOK;
}

// Positional in OfxParameterSuiteV1 order: derivative and set-value-at-time share
// param_unsupported_at, and set-value takes param_unsupported.
const OfxParameterSuiteV1 kParamSuite = {param_define,
                                         param_get_handle,
                                         param_set_get_property_set,
                                         param_get_property_set,
                                         param_get_value,
                                         param_get_value_at_time,
                                         param_unsupported_at,
                                         param_unsupported_integral,
                                         param_unsupported,
                                         param_unsupported_at,
                                         param_get_num_keys,
                                         param_get_key_time,
                                         param_get_key_index,
                                         param_delete_key,
                                         param_delete_all_keys,
                                         param_copy,
                                         param_edit_begin,
                                         param_edit_end};

// ---- memory, threads, messages ----

OfxStatus memory_alloc(void*, size_t bytes, void** data) {
    if (suite_call("memoryAlloc", [&] { return std::to_string(bytes); })) {
        return kOfxStatErrMemory;
    }
    if (data == nullptr) {
        return kOfxStatErrBadHandle;
    }
    // Zero-byte requests still get a block of one byte, registered in the same set as image
    // memory.
    void* p = std::malloc(bytes > 0 ? bytes : 1);
    if (p == nullptr) {
        return kOfxStatErrMemory;
    }
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    g_registry.memory.insert(p);
    *data = p;
    return kOfxStatOK;
}

// As with images, a failed free still frees.
OfxStatus memory_free(void* data) {
    const bool fail = suite_call("memoryFree");
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        if (g_registry.memory.erase(data) == 0) {
            return kOfxStatErrBadHandle;
        }
    }
    std::free(data);
    // Unlike image_memory_free, an injected fault here reports bad handle after freeing.
    return fail ? kOfxStatErrBadHandle : kOfxStatOK;
}

const OfxMemorySuiteV1 kMemorySuite = {memory_alloc, memory_free};

OfxStatus multi_thread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
    if (suite_call("multiThread", [&] { return std::to_string(n); })) {
        return kOfxStatFailed;
    }
    if (func == nullptr) {
        return kOfxStatErrBadHandle;
    }
    // A spawned thread may not spawn more; the nested call returns kOfxStatErrExists.
    if (t_spawned) {
        return kOfxStatErrExists;
    }
    // Clamped to between one and the CPU count: a request of 0 runs 1 thread, and 16 with 8 CPUs
    // runs 8; func receives that count, not n.
    const unsigned int count = std::max(1u, std::min(n, g_registry.cpus));
    RenderContext* render = t_render;
    CallContext* calls = t_calls;
    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < count; ++i) {
        // Captures by value so each worker gets its index and the parent's render and call
        // context, and its suite calls land in the same render.
        threads.emplace_back([=] {
            t_spawned = true;
            t_thread_index = i;
            t_render = render;
            t_calls = calls;
            func(i, count, arg);
        });
    }
    // The calling thread does no work itself and returns only after every worker has joined.
    for (std::thread& t : threads) {
        t.join();
    }
    return kOfxStatOK;
}

OfxStatus multi_thread_num_cpus(unsigned int* n) {
    if (suite_call("multiThreadNumCPUs")) {
        return kOfxStatFailed;
    }
    if (n == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *n = g_registry.cpus;
    return kOfxStatOK;
}

OfxStatus multi_thread_index(unsigned int* index) {
    if (suite_call("multiThreadIndex")) {
        return kOfxStatFailed;
    }
    if (index == nullptr) {
        return kOfxStatErrBadHandle;
    }
    *index = t_spawned ? t_thread_index : 0;
    return kOfxStatOK;
}

int multi_thread_is_spawned() {
    // The fault answer is recorded but cannot change the answer.
    suite_call("multiThreadIsSpawnedThread");
    return t_spawned ? 1 : 0;
}

OfxStatus mutex_create(OfxMutexHandle* mutex, int lock_count) {
    if (suite_call("mutexCreate")) {
        return kOfxStatErrMemory;
    }
    if (mutex == nullptr) {
        return kOfxStatErrBadHandle;
    }
    auto* m = new HostMutex;
    // Takes lock_count locks on the creating thread, which the recursive mutex allows; a zero or
    // negative count leaves it unlocked.
    for (int i = 0; i < lock_count; ++i) {
        m->mutex.lock();
    }
    *mutex = reinterpret_cast<OfxMutexHandle>(m);
    return kOfxStatOK;
}
OfxStatus mutex_destroy(const OfxMutexHandle mutex) {
    if (suite_call("mutexDestroy")) {
        return kOfxStatErrBadHandle;
    }
    // No null check: the handle is deleted as given.
    delete reinterpret_cast<HostMutex*>(mutex);
    return kOfxStatOK;
}
OfxStatus mutex_lock(const OfxMutexHandle mutex) {
    if (suite_call("mutexLock")) {
        return kOfxStatErrBadHandle;
    }
    reinterpret_cast<HostMutex*>(mutex)->mutex.lock();
    return kOfxStatOK;
}
OfxStatus mutex_unlock(const OfxMutexHandle mutex) {
    if (suite_call("mutexUnLock")) {
        return kOfxStatErrBadHandle;
    }
    reinterpret_cast<HostMutex*>(mutex)->mutex.unlock();
    return kOfxStatOK;
}
OfxStatus mutex_try_lock(const OfxMutexHandle mutex) {
    if (suite_call("mutexTryLock")) {
        return kOfxStatFailed;
    }
    // Succeeds when the mutex is free or already held by this thread.
    return reinterpret_cast<HostMutex*>(mutex)->mutex.try_lock() ? kOfxStatOK : kOfxStatFailed;
}

const OfxMultiThreadSuiteV1 kThreadSuite = {
    multi_thread,  multi_thread_num_cpus, multi_thread_index, multi_thread_is_spawned,
    mutex_create,  mutex_destroy,         mutex_lock,         mutex_unlock,
    mutex_try_lock};

std::string format_message(const char* format, va_list args) {
    if (format == nullptr) {
        return "";
    }
    // Formatted into 1024 bytes; longer messages are cut off.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// A message about the effect being rendered is that render's; any other is
// printed.
void post(void* handle, const std::string& text) {
    // Matches by effect address: a message about the rendering effect replaces any earlier one for
    // that render, and every other message goes to stderr.
    if (t_render != nullptr && handle == t_render->effect) {
        t_render->message = text;
    } else {
        std::fprintf(stderr, "pointillo-ofx-host: plug-in message: %s\n", text.c_str());
    }
}

// The message type is used only in the call log and the id is ignored; a null handle is printed.
OfxStatus message(void* handle, const char* type, const char*, const char* format, ...) {
    if (suite_call("message", [&] { return std::string(type != nullptr ? type : ""); })) {
        return kOfxStatFailed;
    }
    va_list args;
    va_start(args, format);
    post(handle, format_message(format, args));
    va_end(args);
    return kOfxStatOK;
}

OfxStatus set_persistent_message(void* handle, const char* type, const char*, const char* format,
                                 ...) {
    if (suite_call("setPersistentMessage",
                   [&] { return std::string(type != nullptr ? type : ""); })) {
        return kOfxStatFailed;
    }
    // Unlike message, a persistent message needs a handle.
    if (handle == nullptr) {
        return kOfxStatErrBadHandle;
    }
    va_list args;
    va_start(args, format);
    post(handle, format_message(format, args));
    va_end(args);
    return kOfxStatOK;
}

OfxStatus clear_persistent_message(void* handle) {
    if (suite_call("clearPersistentMessage")) {
        return kOfxStatFailed;
    }
    if (handle == nullptr) {
        return kOfxStatErrBadHandle;
    }
    // Clears only the current render's message; outside a render, or for another handle, nothing
    // changes.
    if (t_render != nullptr && handle == t_render->effect) {
        t_render->message.clear();
    }
    return kOfxStatOK;
}

const OfxMessageSuiteV2 kMessageSuite = {message, set_persistent_message, clear_persistent_message};

const void* fetch_suite(OfxPropertySetHandle, const char* name, int version) {
    if (name == nullptr) {
        return nullptr;
    }
    const std::string n = name;
    // Each suite is served at version 1 only, except messages, where versions 1 and 2 receive the
    // same table.
    if (n == kOfxPropertySuite && version == 1) {
        return property_suite();
    }
    if (n == kOfxImageEffectSuite && version == 1) {
        return &kEffectSuite;
    }
    if (n == kOfxParameterSuite && version == 1) {
        return &kParamSuite;
    }
    if (n == kOfxMemorySuite && version == 1) {
        return &kMemorySuite;
    }
    if (n == kOfxMultiThreadSuite && version == 1) {
        return &kThreadSuite;
    }
    if (n == kOfxMessageSuite && (version == 1 || version == 2)) {
        return &kMessageSuite;
    }
    // Unknown suites and versions return null.
    return nullptr;
}

// ---- the library ----

struct Library {
    void* handle = nullptr;

    explicit Library(const std::string& path) {
#if defined(_WIN32)
        handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
        if (handle == nullptr) {
            throw std::runtime_error("cannot load " + path);
        }
#else
        // RTLD_NOW resolves every symbol at load, so missing dependencies fail here; RTLD_LOCAL
        // keeps the plug-in's symbols from resolving other libraries.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error("cannot load " + path + ": " + dlerror());
        }
#endif
    }
    ~Library() {
#if defined(_WIN32)
        FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
    }
    // Not copyable, since each copy's destructor would unload the library again.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }
};

struct LoadedPlugin {
    // Points into the loaded library and is valid only while it stays loaded.
    OfxPlugin* plugin = nullptr;
    std::unique_ptr<Effect> descriptor;
    // Filled on first use by instantiate, one description per context, and reused for later
    // instances.
    std::map<std::string, std::unique_ptr<Effect>> contexts; // by OpenFX context name
    PluginEntry entry;
    // Tells the Host destructor which plug-ins need the unload action.
    bool loaded = false;
};

OfxStatus call(const LoadedPlugin& p, const char* action, const void* handle, PropertySet* in_args,
               PropertySet* out_args) {
    // Empty argument sets are passed as null handles.
    return p.plugin->mainEntry(action, handle, in_args != nullptr ? in_args->handle() : nullptr,
                               out_args != nullptr ? out_args->handle() : nullptr);
}

} // namespace

CallContext& current_calls() {
    // Outside any render, calls count against the host-wide context.
    return t_calls != nullptr ? *t_calls : g_host_calls;
}

void set_current_calls(CallContext* context) {
    t_calls = context;
}

struct Host::State {
    std::string bundle;
    std::unique_ptr<Library> library;
    PropertySet host_props;
    OfxHost ofx_host{};
    std::vector<std::unique_ptr<LoadedPlugin>> plugins;
    // Copies of each plug-in's entry, handed out by plugins().
    std::vector<PluginEntry> entries;
};

struct Instance::State {
    // Raw pointers into the Host, which must therefore outlive each instance.
    Host::State* host = nullptr;
    LoadedPlugin* plugin = nullptr;
    std::unique_ptr<Effect> effect;
    RenderSetup setup;
    std::string context;
    // Set when both the host options and the plug-in ask for temporal clip access; it gates the
    // frames-needed action.
    bool temporal = false;
};

Host::Host(const std::string& bundle, HostOptions options) : state_(std::make_unique<State>()) {
    // The options go into the process-wide registry, so a later Host replaces them for every host.
    g_registry.options = options;
    // A zero cpus option uses the hardware thread count, at least 1.
    g_registry.cpus =
        options.cpus != 0 ? options.cpus : std::max(1u, std::thread::hardware_concurrency());
    const std::filesystem::path dir = std::filesystem::absolute(bundle);
    std::string name = dir.filename().string();
    const std::string suffix = ".ofx.bundle";
    // A trailing separator leaves an empty filename, so the name comes from the parent folder
    // instead.
    if (name.empty()) {
        name = dir.parent_path().filename().string();
    }
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) {
        throw std::runtime_error(bundle + " is not a bundle folder (NAME.ofx.bundle)");
    }
    // Strips the suffix: Foo.ofx.bundle gives Foo, whose binary is
    // Foo.ofx.bundle/Contents/Linux-x86-64/Foo.ofx on an x86-64 Linux build.
    const std::string base = name.substr(0, name.size() - suffix.size());
    const std::filesystem::path binary = dir / "Contents" / kArchitecture / (base + ".ofx");
    state_->bundle = dir.string();
    state_->library = std::make_unique<Library>(binary.string());

    PropertySet& h = state_->host_props;
    h.set_string(kOfxPropType, {kOfxTypeImageEffectHost});
    h.set_string(kOfxPropName, {"org.pointillo.ofx-test-host"});
    h.set_string(kOfxPropLabel, {"Pointillo OpenFX test host"});
    // Host properties every plug-in can read through the OfxHost handle.
    h.set_int(kOfxPropAPIVersion, {1, 4});
    h.set_int(kOfxPropVersion, {1, 0});
    h.set_string(kOfxPropVersionLabel, {"1.0"});
    h.set_int("OfxImageEffectHostPropIsBackground", {1});
    h.set_int("OfxImageEffectPropSupportsOverlays", {0});
    h.set_int(kOfxImageEffectPropSupportsMultiResolution, {1});
    h.set_int(kOfxImageEffectPropSupportsTiles, {0});
    h.set_int(kOfxImageEffectPropTemporalClipAccess, {options.temporal ? 1 : 0});
    h.set_string(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
    h.set_string(kOfxImageEffectPropSupportedContexts,
                 {kOfxImageEffectContextFilter, kOfxImageEffectContextTransition,
                  kOfxImageEffectContextGeneral});
    h.set_string(kOfxImageEffectPropSupportedPixelDepths,
                 {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat});
    h.set_int(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
    h.set_int(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    h.set_int("OfxImageEffectPropSetableFrameRate", {0});
    h.set_int("OfxImageEffectPropSetableFielding", {0});
    h.set_int(kOfxParamHostPropSupportsBooleanAnimation, {1});
    h.set_int(kOfxParamHostPropSupportsChoiceAnimation, {1});
    h.set_int("OfxParamHostPropSupportsStringAnimation", {0});
    h.set_int("OfxParamHostPropSupportsCustomAnimation", {0});
    h.set_int("OfxParamHostPropSupportsCustomInteract", {0});
    h.set_int("OfxParamHostPropMaxParameters", {-1});
    h.set_int("OfxParamHostPropMaxPages", {0});
    h.set_int("OfxParamHostPropPageRowColumnCount", {0, 0});
    h.set_int("OfxImageEffectInstancePropSequentialRender", {0});
    h.set_string("OfxImageEffectHostPropNativeOrigin",
                 {"kOfxImageEffectHostPropNativeOriginBottomLeft"});
    state_->ofx_host.host = h.handle();
    state_->ofx_host.fetchSuite = fetch_suite;

    using GetCount = int (*)();
    using GetPlugin = OfxPlugin* (*)(int);
    auto* count = reinterpret_cast<GetCount>(state_->library->symbol("OfxGetNumberOfPlugins"));
    auto* get = reinterpret_cast<GetPlugin>(state_->library->symbol("OfxGetPlugin"));
    // Both the plug-in count and the plug-in getter are required; without them the bundle is
    // refused.
    if (count == nullptr || get == nullptr) {
        throw std::runtime_error(binary.string() + " lacks the OpenFX entry points");
    }
    using SetHost = OfxStatus (*)(const OfxHost*);
    // OfxSetHost is optional; if present and it reports failure, construction ends with no
    // plug-ins instead of throwing.
    if (auto* set_host = reinterpret_cast<SetHost>(state_->library->symbol("OfxSetHost"))) {
        if (set_host(&state_->ofx_host) == kOfxStatFailed) {
            return;
        }
    }
    const int n = count();
    for (int i = 0; i < n; ++i) {
        OfxPlugin* plugin = get(i);
        // Only image-effect plug-ins of API version 1 are loaded; others are skipped silently.
        if (plugin == nullptr || plugin->pluginApi == nullptr ||
            std::string(plugin->pluginApi) != kOfxImageEffectPluginApi || plugin->apiVersion != 1) {
            continue;
        }
        auto p = std::make_unique<LoadedPlugin>();
        p->plugin = plugin;
        p->entry.id = plugin->pluginIdentifier;
        plugin->setHost(&state_->ofx_host);
        // A plug-in that refuses load is dropped without an unload.
        if (call(*p, kOfxActionLoad, nullptr, nullptr, nullptr) != kOfxStatOK) {
            continue;
        }
        p->loaded = true;
        p->descriptor = std::make_unique<Effect>();
        // The descriptor starts with host defaults that describe may overwrite.
        PropertySet& d = p->descriptor->props;
        d.open = true;
        d.set_string(kOfxPropType, {kOfxTypeImageEffect});
        d.set_string(kOfxPluginPropFilePath, {state_->bundle});
        d.set_string(kOfxImageEffectPluginRenderThreadSafety, {"OfxImageEffectRenderInstanceSafe"});
        d.set_int(kOfxImageEffectPluginPropHostFrameThreading, {1});
        d.set_int(kOfxImageEffectPropSupportsMultiResolution, {1});
        d.set_int(kOfxImageEffectPropSupportsTiles, {1});
        d.set_int(kOfxImageEffectPropTemporalClipAccess, {0});
        // A plug-in that refuses describe is unloaded and dropped, so it never appears in
        // plugins().
        if (call(*p, kOfxActionDescribe, p->descriptor.get(), nullptr, nullptr) != kOfxStatOK) {
            call(*p, kOfxActionUnload, nullptr, nullptr, nullptr);
            continue;
        }
        for (const std::string& c : d.get_strings(kOfxImageEffectPropSupportedContexts)) {
            // Stored as short names, so instantiate compares them with the setup's context
            // directly.
            p->entry.contexts.push_back(short_context(c));
        }
        state_->entries.push_back(p->entry);
        state_->plugins.push_back(std::move(p));
    }
}

Host::~Host() {
    // Unload goes to every loaded plug-in before the library closes, since the plug-in pointers
    // point into its code.
    for (auto& p : state_->plugins) {
        if (p->loaded) {
            call(*p, kOfxActionUnload, nullptr, nullptr, nullptr);
        }
    }
    state_->plugins.clear();
    state_->library.reset();
}

const std::vector<PluginEntry>& Host::plugins() const {
    return state_->entries;
}

int64_t Host::live_images() const {
    // Counts images fetched and not yet released.
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    return static_cast<int64_t>(g_registry.images.size());
}

int64_t Host::live_allocations() const {
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    return static_cast<int64_t>(g_registry.memory.size());
}

namespace {

bool supports(const Clip& clip, const std::string& components) {
    // An exact match against the clip's supported components list; an empty list supports nothing.
    const auto list = clip.props.get_strings(kOfxImageEffectPropSupportedComponents);
    return std::find(list.begin(), list.end(), components) != list.end();
}

// What the clip's images hand, and their premultiplication, as properties.
void publish_components(Clip& c) {
    // The output always counts as connected; an unconnected input reports no components.
    const bool connected = c.output || c.frames != nullptr;
    c.props.set_string(kOfxImageEffectPropComponents,
                       {connected ? c.components : kOfxImageComponentNone});
    // Unmapped components describe the frames themselves, whatever the clip hands.
    c.props.set_string("OfxImageClipPropUnmappedComponents",
                       {c.rgb_frames ? kOfxImageComponentRGB : kOfxImageComponentRGBA});
    c.props.set_string(kOfxImageEffectPropPreMultiplication, {c.premultiplication});
}

// The host's defaults: an input hands its own components where the plug-in
// supports them, RGBA otherwise; the output is RGB only where every
// connected input is and the plug-in supports it there. RGB is opaque, and
// so is an output made from RGB alone.
void default_components(Effect& e) {
    // Starts true, so with no connected input the output becomes opaque, and RGB where supported.
    bool all_rgb = true;
    for (auto& c : e.clips) {
        // Unconnected inputs get no components and do not count against all_rgb.
        if (c->output || !c->frames) {
            continue;
        }
        const bool rgb = c->rgb_frames && supports(*c, kOfxImageComponentRGB);
        c->components = rgb ? kOfxImageComponentRGB : kOfxImageComponentRGBA;
        c->premultiplication = c->rgb_frames ? kOfxImageOpaque : kOfxImagePreMultiplied;
        all_rgb = all_rgb && c->rgb_frames;
    }
    for (auto& c : e.clips) {
        if (c->output) {
            // One RGB input and one RGBA input make all_rgb false, so the output hands
            // premultiplied RGBA.
            const bool rgb = all_rgb && supports(*c, kOfxImageComponentRGB);
            c->components = rgb ? kOfxImageComponentRGB : kOfxImageComponentRGBA;
            c->premultiplication = all_rgb ? kOfxImageOpaque : kOfxImagePreMultiplied;
        }
        // Run for every clip, so unconnected inputs publish no components.
        publish_components(*c);
    }
}

// The plug-in's clip preferences, where its context lets it have them: any
// clip in the general context, optional inputs elsewhere; the output's
// premultiplication everywhere but in the transition context. The standard
// lets no plug-in remap the mandated clips of the filter and transition
// contexts: some hosts ignore such a request, a strict one refuses it, and
// so does this host. A request for components the plug-in does not support
// on the clip, or that the host cannot serve, throws too.
void honour_preferences(Effect& e, const std::string& context, const PropertySet& prefs) {
    const bool general = context == kOfxImageEffectContextGeneral;
    for (auto& c : e.clips) {
        const bool optional = !c->output && c->props.get_int(kOfxImageClipPropOptional) != 0;
        const bool connected = c->output || c->frames != nullptr;
        if (!connected) {
            continue;
        }
        // A missing entry reads as the current components, so a plug-in that leaves the
        // preferences untouched changes nothing.
        const std::string wanted =
            prefs.get_string("OfxImageClipPropComponents_" + c->name, 0, c->components);
        if (wanted == c->components) {
            continue;
        }
        // In filter and transition contexts only optional inputs may change; the output and
        // mandated inputs throw.
        if (!(general || optional)) {
            throw std::runtime_error("the plug-in asks for " + wanted + " on " + c->name +
                                     ", a clip the " + context + " context does not let it remap");
        }
        if (wanted != kOfxImageComponentRGBA && wanted != kOfxImageComponentRGB) {
            throw std::runtime_error("the plug-in asks for " + wanted + " on " + c->name +
                                     "; the test host serves RGBA and RGB");
        }
        if (!supports(*c, wanted)) {
            throw std::runtime_error("the plug-in asks for " + wanted + " on " + c->name +
                                     ", which it does not support there");
        }
        c->components = wanted;
        publish_components(*c);
    }
    // Transitions keep the host's output premultiplication.
    if (context == kOfxImageEffectContextTransition) {
        return;
    }
    // The preferences come pre-filled with the output's current premultiplication, so an untouched
    // entry keeps it.
    const std::string premultiplication = prefs.get_string(kOfxImageEffectPropPreMultiplication);
    if (premultiplication != kOfxImagePreMultiplied &&
        premultiplication != kOfxImageUnPreMultiplied && premultiplication != kOfxImageOpaque) {
        throw std::runtime_error("the plug-in asks for the output premultiplication " +
                                 premultiplication);
    }
    for (auto& c : e.clips) {
        if (c->output) {
            c->premultiplication = premultiplication;
            publish_components(*c);
        }
    }
}

void check_mandated(const Effect& ctx, const std::string& context) {
    const auto need_clip = [&](const char* name) {
        // const_cast because Effect::clip and ParamSet::find are non-const; neither changes the
        // effect.
        if (const_cast<Effect&>(ctx).clip(name) == nullptr) {
            throw std::runtime_error(std::string("the plug-in defines no clip ") + name + " in " +
                                     short_context(context));
        }
    };
    // Every context needs an output clip; filter also needs Source, and transition needs both
    // sources and its Transition parameter.
    need_clip(kOfxImageEffectOutputClipName);
    if (context == kOfxImageEffectContextTransition) {
        need_clip(kOfxImageEffectTransitionSourceFromClipName);
        need_clip(kOfxImageEffectTransitionSourceToClipName);
        if (const_cast<Effect&>(ctx).params.find(kOfxImageEffectTransitionParamName) == nullptr) {
            throw std::runtime_error("the transition defines no Transition parameter");
        }
    }
    if (context == kOfxImageEffectContextFilter) {
        need_clip(kOfxImageEffectSimpleSourceClipName);
    }
}

} // namespace

std::unique_ptr<Instance> Host::instantiate(const RenderSetup& setup) {
    LoadedPlugin* plugin = nullptr;
    // No break, so if identifiers repeat the last matching plug-in is chosen.
    for (auto& p : state_->plugins) {
        if (p->entry.id == setup.plugin) {
            plugin = p.get();
        }
    }
    if (plugin == nullptr) {
        throw std::runtime_error("the bundle has no plug-in " + setup.plugin);
    }
    const std::string context = ofx_context(setup.context);
    if (std::find(plugin->entry.contexts.begin(), plugin->entry.contexts.end(), setup.context) ==
        plugin->entry.contexts.end()) {
        throw std::runtime_error(setup.plugin + " has no " + setup.context + " context");
    }
    // The negated test also rejects a NaN frame rate.
    if (!(setup.fps > 0.0) || setup.frames < 1) {
        throw std::runtime_error("the frame rate and frame count must be positive");
    }
    const double inverse = 1.0 / setup.render_scale;
    // The scale must be 1/n for a whole n from 1 to 8: 0.25 gives 4 and passes, 0.3 gives 3.33 and
    // 0.1 gives 10, and both throw.
    if (!(setup.render_scale > 0.0 && setup.render_scale <= 1.0) ||
        std::abs(inverse - std::round(inverse)) > 1e-9 || std::round(inverse) > 8) {
        throw std::runtime_error("the render scale must be 1, 1/2, ... or 1/8");
    }

    // operator[] inserts an empty slot; if describe-in-context throws or refuses, the slot stays
    // empty and the next instantiate tries again.
    auto& described = plugin->contexts[context];
    if (described == nullptr) {
        auto ctx = std::make_unique<Effect>();
        // Each context starts from a copy of the descriptor's properties, so one context's changes
        // do not leak into another.
        ctx->props = PropertySet(plugin->descriptor->props);
        ctx->props.open = true;
        ctx->props.set_string(kOfxImageEffectPropContext, {context});
        PropertySet in_args;
        in_args.set_string(kOfxImageEffectPropContext, {context});
        const OfxStatus s =
            call(*plugin, kOfxImageEffectActionDescribeInContext, ctx.get(), &in_args, nullptr);
        if (s != kOfxStatOK) {
            throw std::runtime_error("the plug-in refused to describe " + setup.context +
                                     " (status " + std::to_string(s) + ")");
        }
        check_mandated(*ctx, context);
        described = std::move(ctx);
    }
    const Effect& desc = *described;

    auto state = std::make_unique<Instance::State>();
    state->host = state_.get();
    state->plugin = plugin;
    state->setup = setup;
    state->context = context;
    state->temporal = state_->host_props.get_int(kOfxImageEffectPropTemporalClipAccess) != 0 &&
                      plugin->descriptor->props.get_int(kOfxImageEffectPropTemporalClipAccess) != 0;
    state->effect = std::make_unique<Effect>();
    Effect& e = *state->effect;

    // Inputs connect in the order the plug-in defined its clips.
    std::size_t next_input = 0;
    for (const auto& dc : desc.clips) {
        auto c = std::make_unique<Clip>();
        c->name = dc->name;
        c->output = dc->output;
        c->props = PropertySet(dc->props);
        c->props.open = false;
        // Setup inputs go to input clips in definition order; once they run out, the rest stay
        // unconnected.
        if (!c->output && next_input < setup.inputs.size()) {
            c->frames = setup.inputs[next_input++];
            // Probed at time 0, 8 bits and factor 1 to learn the full-resolution size and whether
            // frames have alpha; a null frame throws.
            const auto first = c->frames(0.0, PixelDepth::k8, 1);
            if (first == nullptr) {
                throw std::runtime_error("input " + c->name + " has no frame at time 0");
            }
            // Full-resolution size: the frames asked at scale 1 are that big.
            c->width = first->width;
            c->height = first->height;
            c->rgb_frames = first->rgb;
        }
        const bool connected = c->output || c->frames != nullptr;
        // Unconnected clips report no pixel depth, while the unmapped depth always names the
        // setup's.
        c->props.set_int(kOfxImageClipPropConnected, {connected ? 1 : 0});
        c->props.set_string(kOfxImageEffectPropPixelDepth,
                            {connected ? depth_name(setup.depth) : kOfxBitDepthNone});
        c->props.set_string("OfxImageClipPropUnmappedPixelDepth", {depth_name(setup.depth)});
        c->props.set_double(kOfxImagePropPixelAspectRatio, {1.0});
        c->props.set_double(kOfxImageEffectPropFrameRate, {setup.fps});
        c->props.set_double("OfxImageEffectPropUnmappedFrameRate", {setup.fps});
        // Frames run from 0 to frames - 1.
        c->props.set_double(kOfxImageEffectPropFrameRange,
                            {0.0, static_cast<double>(setup.frames - 1)});
        c->props.set_double("OfxImageEffectPropUnmappedFrameRange",
                            {0.0, static_cast<double>(setup.frames - 1)});
        c->props.set_string(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
        c->props.set_int("OfxImageClipPropContinuousSamples", {0});
        // A clip gets temporal access only when the instance has it and the plug-in asked for it
        // on that clip.
        c->props.set_int(
            kOfxImageEffectPropTemporalClipAccess,
            {state->temporal && dc->props.get_int(kOfxImageEffectPropTemporalClipAccess) != 0 ? 1
                                                                                              : 0});
        e.clips.push_back(std::move(c));
    }
    // More inputs than input clips throws; fewer is allowed.
    if (next_input < setup.inputs.size()) {
        throw std::runtime_error("the " + setup.context + " context takes " +
                                 std::to_string(next_input) + " inputs");
    }
    default_components(e);

    for (const auto& dp : desc.params.params) {
        auto p = std::make_unique<Param>();
        p->name = dp->name;
        p->type = dp->type;
        p->props = PropertySet(dp->props);
        p->props.open = false;
        // Copies of the description's parameters, retyped as instances and initially not
        // animating.
        p->props.set_string(kOfxPropType, {kOfxTypeParameterInstance});
        p->props.set_int("OfxParamPropIsAnimating", {0});
        p->props.set_int("OfxParamPropIsAutoKeying", {0});
        e.params.params.push_back(std::move(p));
    }
    if (context == kOfxImageEffectContextTransition) {
        // The host's own timing: t / (N - 1), held to 0..1.
        Param* t = e.params.find(kOfxImageEffectTransitionParamName);
        // Keys at 0 and max(frames - 1, 1) with values 0 and 1: five frames give a key at 4, so
        // frame 2 reads 0.5; a single frame reads 0.
        ParamKey k0;
        ParamKey k1;
        k1.time = static_cast<double>(std::max(setup.frames - 1, 1));
        k1.values[0] = 1.0;
        t->keys = {k0, k1};
    }
    for (const auto& [name, keys] : setup.params) {
        Param* p = e.params.find(name);
        // Unknown names, groups, and a transition's own Transition parameter throw.
        if (p == nullptr || p->type == kOfxParamTypeGroup ||
            (context == kOfxImageEffectContextTransition &&
             name == kOfxImageEffectTransitionParamName)) {
            throw std::runtime_error("the plug-in has no parameter \"" + name + "\" in " +
                                     setup.context);
        }
        std::vector<ParamKey> k = keys;
        // Sorted by time as value_at requires; std::sort is not stable, so keys at equal times may
        // end in either order.
        std::sort(k.begin(), k.end(),
                  [](const ParamKey& a, const ParamKey& b) { return a.time < b.time; });
        if (p->type == kOfxParamTypeChoice) {
            // Items are numbered from 1 on the command line, from 0 here.
            for (ParamKey& key : k) {
                // Choice item 1 becomes index 0.
                key.values[0] -= 1.0;
            }
        }
        p->keys = std::move(k);
        // More than one key marks the parameter as animating.
        p->props.set_int("OfxParamPropIsAnimating", {p->keys.size() > 1 ? 1 : 0});
    }

    PropertySet& ip = e.props;
    ip = PropertySet(plugin->descriptor->props);
    ip.open = false;
    ip.set_string(kOfxPropType, {kOfxTypeImageEffectInstance});
    ip.set_string(kOfxImageEffectPropContext, {context});
    ip.set_pointer(kOfxPropInstanceData, {nullptr});
    ip.set_pointer(kOfxImageEffectPropPluginHandle, {plugin->descriptor.get()});
    double width = 0.0;
    double height = 0.0;
    // The project size is the largest connected clip; the output and unconnected inputs add zero.
    for (const auto& c : e.clips) {
        width = std::max(width, static_cast<double>(c->width));
        height = std::max(height, static_cast<double>(c->height));
    }
    const ImageLayout& l = g_registry.options.layout;
    ip.set_double(kOfxImageEffectPropProjectSize, {width, height});
    // The extent is the origin plus the project size.
    ip.set_double(kOfxImageEffectPropProjectExtent, {l.origin_x + width, l.origin_y + height});
    ip.set_double(kOfxImageEffectPropProjectOffset,
                  {static_cast<double>(l.origin_x), static_cast<double>(l.origin_y)});
    ip.set_double(kOfxImageEffectPropProjectPixelAspectRatio, {1.0});
    ip.set_double("OfxImageEffectInstancePropEffectDuration", {static_cast<double>(setup.frames)});
    ip.set_double(kOfxImageEffectPropFrameRate, {setup.fps});
    ip.set_int(kOfxPropIsInteractive, {0});
    ip.set_int("OfxImageEffectInstancePropSequentialRender", {0});

    const OfxStatus created =
        call(*plugin, kOfxActionCreateInstance, state->effect.get(), nullptr, nullptr);
    // A refused create instance throws, and no Instance is built.
    if (created != kOfxStatOK) {
        throw std::runtime_error("the plug-in refused the instance (status " +
                                 std::to_string(created) + ")");
    }

    // The preferences, pre-filled with the host's defaults. The host keeps
    // one depth, one pixel aspect, its frame rate and fielding; components
    // and the output's premultiplication follow the plug-in where the
    // context lets it choose.
    PropertySet prefs;
    // Every clip's components start at what default_components chose, so untouched entries keep
    // them.
    prefs.open = true;
    const Clip* output = nullptr;
    for (const auto& c : e.clips) {
        prefs.set_string("OfxImageClipPropComponents_" + c->name, {c->components});
        prefs.set_string("OfxImageClipPropDepth_" + c->name, {depth_name(setup.depth)});
        prefs.set_double("OfxImageClipPropPAR_" + c->name, {1.0});
        if (c->output) {
            output = c.get();
        }
    }
    prefs.set_double(kOfxImageEffectPropFrameRate, {setup.fps});
    prefs.set_string(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    prefs.set_string(kOfxImageEffectPropPreMultiplication,
                     {output != nullptr ? output->premultiplication : kOfxImagePreMultiplied});
    prefs.set_int("OfxImageClipPropContinuousSamples", {0});
    prefs.set_int(kOfxImageEffectFrameVarying, {0});
    const OfxStatus s = call(*plugin, kOfxImageEffectActionGetClipPreferences, state->effect.get(),
                             nullptr, &prefs);
    // Any answer but OK, including reply-default, keeps the host's defaults.
    if (s == kOfxStatOK) {
        honour_preferences(e, context, prefs);
    }
    return std::make_unique<Instance>(std::move(state));
}

Instance::Instance(std::unique_ptr<State> state) : state_(std::move(state)) {}

Instance::~Instance() {
    // Sent whenever an Instance is destroyed; its status is ignored.
    call(*state_->plugin, kOfxActionDestroyInstance, state_->effect.get(), nullptr, nullptr);
}

std::string Instance::clip_components(const std::string& clip) const {
    const Clip* c = state_->effect->clip(clip);
    // An unknown clip name gives an empty string.
    return c != nullptr ? c->components : std::string();
}

void Instance::begin_sequence() {
    PropertySet in_args;
    in_args.set_double(kOfxImageEffectPropFrameRange,
                       {0.0, static_cast<double>(state_->setup.frames - 1)});
    in_args.set_double(kOfxImageEffectPropFrameStep, {1.0});
    in_args.set_int(kOfxPropIsInteractive, {0});
    in_args.set_double(kOfxImageEffectPropRenderScale,
                       {state_->setup.render_scale, state_->setup.render_scale});
    in_args.set_int(kOfxImageEffectPropSequentialRenderStatus, {0});
    in_args.set_int(kOfxImageEffectPropInteractiveRenderStatus, {0});
    // The plug-in's answer is ignored.
    call(*state_->plugin, kOfxImageEffectActionBeginSequenceRender, state_->effect.get(), &in_args,
         nullptr);
}

void Instance::end_sequence() {
    PropertySet in_args;
    in_args.set_double(kOfxImageEffectPropFrameRange,
                       {0.0, static_cast<double>(state_->setup.frames - 1)});
    in_args.set_double(kOfxImageEffectPropFrameStep, {1.0});
    in_args.set_int(kOfxPropIsInteractive, {0});
    in_args.set_double(kOfxImageEffectPropRenderScale,
                       {state_->setup.render_scale, state_->setup.render_scale});
    in_args.set_int(kOfxImageEffectPropSequentialRenderStatus, {0});
    in_args.set_int(kOfxImageEffectPropInteractiveRenderStatus, {0});
    // The plug-in's answer is ignored, as for the begin action.
    call(*state_->plugin, kOfxImageEffectActionEndSequenceRender, state_->effect.get(), &in_args,
         nullptr);
}

RenderedFrame Instance::render(int32_t frame, const RenderFaults& faults) {
    const RenderSetup& setup = state_->setup;
    Effect& e = *state_->effect;
    const LoadedPlugin& plugin = *state_->plugin;
    // The frame number doubles as the OpenFX time.
    const double time = frame;
    const double scale = setup.render_scale;

    RenderContext ctx;
    ctx.effect = &e;
    ctx.scale = scale;
    ctx.depth = setup.depth;
    ctx.refuse_output = faults.refuse_output;
    ctx.calls.fail_at = faults.fail_call;
    ctx.calls.record = faults.record;
    // Saved so done can restore them, so a render started inside another leaves the outer one's
    // context in place.
    RenderContext* previous = t_render;
    CallContext* previous_calls = t_calls;
    t_render = &ctx;
    t_calls = &ctx.calls;

    RenderedFrame out;
    out.depth = setup.depth;
    // Every return path goes through done, which copies the counts, failure details and message
    // into the frame and restores the thread-locals.
    const auto done = [&](OfxStatus status) {
        out.status = status;
        out.message = ctx.message;
        out.calls = ctx.calls.count.load();
        out.failed_call = ctx.calls.failed_call;
        out.failed_name = ctx.calls.failed_name;
        {
            // The log is read under the call context's mutex, which guards it against the worker
            // threads.
            std::lock_guard<std::mutex> lock(ctx.calls.mutex);
            out.log = ctx.calls.log;
        }
        t_render = previous;
        t_calls = previous_calls;
        return out;
    };
    // Reply-default counts as success for the query actions; render itself must answer OK.
    const auto failed = [](OfxStatus s) { return s != kOfxStatOK && s != kOfxStatReplyDefault; };

    // The default region: the union of the connected inputs.
    OfxRectD rod{0, 0, 0, 0};
    // The default region is the union of connected inputs; with none it stays empty.
    bool any = false;
    for (const auto& c : e.clips) {
        if (c->output || !c->frames) {
            continue;
        }
        const OfxRectD r = clip_rod(*c);
        rod = any ? OfxRectD{std::min(rod.x1, r.x1), std::min(rod.y1, r.y1), std::max(rod.x2, r.x2),
                             std::max(rod.y2, r.y2)}
                  : r;
        any = true;
    }
    {
        PropertySet in_args;
        in_args.set_double(kOfxPropTime, {time});
        in_args.set_double(kOfxImageEffectPropRenderScale, {scale, scale});
        PropertySet out_args;
        // Pre-filled with the default so a plug-in that answers reply-default leaves it standing,
        // and read back either way.
        out_args.set_double(kOfxImageEffectPropRegionOfDefinition,
                            {rod.x1, rod.y1, rod.x2, rod.y2});
        const OfxStatus s =
            call(plugin, kOfxImageEffectActionGetRegionOfDefinition, &e, &in_args, &out_args);
        if (failed(s)) {
            return done(s);
        }
        rod = {out_args.get_double(kOfxImageEffectPropRegionOfDefinition, 0),
               out_args.get_double(kOfxImageEffectPropRegionOfDefinition, 1),
               out_args.get_double(kOfxImageEffectPropRegionOfDefinition, 2),
               out_args.get_double(kOfxImageEffectPropRegionOfDefinition, 3)};
    }
    {
        PropertySet in_args;
        in_args.set_double(kOfxPropTime, {time});
        in_args.set_double(kOfxImageEffectPropRenderScale, {scale, scale});
        in_args.set_double(kOfxImageEffectPropRegionOfInterest, {rod.x1, rod.y1, rod.x2, rod.y2});
        PropertySet out_args;
        for (const auto& c : e.clips) {
            if (!c->output) {
                // Each input's region of interest is pre-filled with the whole output region; the
                // plug-in's answer is not used, since every image covers its whole clip.
                out_args.set_double("OfxImageClipPropRoI_" + c->name,
                                    {rod.x1, rod.y1, rod.x2, rod.y2});
            }
        }
        const OfxStatus s =
            call(plugin, kOfxImageEffectActionGetRegionsOfInterest, &e, &in_args, &out_args);
        if (failed(s)) {
            return done(s);
        }
    }
    if (state_->temporal) {
        PropertySet in_args;
        in_args.set_double(kOfxPropTime, {time});
        PropertySet out_args;
        for (const auto& c : e.clips) {
            if (!c->output) {
                // Each input is pre-filled with the current frame only; the answer is not used.
                out_args.set_double("OfxImageClipPropFrameRange_" + c->name, {time, time});
            }
        }
        const OfxStatus s =
            call(plugin, kOfxImageEffectActionGetFramesNeeded, &e, &in_args, &out_args);
        if (failed(s)) {
            return done(s);
        }
    }
    // The output pixel rectangle is the region of definition at the render scale, and its buffer
    // follows the output clip's components.
    const OfxRectI bounds = pixel_rect(rod, scale);
    ctx.output_bounds = bounds;
    const int count = component_count(e.clip(kOfxImageEffectOutputClipName)->components);
    lay_out(bounds, setup.depth, count, ctx.output, ctx.output_data, ctx.output_rowbytes);
    {
        PropertySet in_args;
        in_args.set_double(kOfxPropTime, {time});
        in_args.set_string(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
        in_args.set_int(kOfxImageEffectPropRenderWindow,
                        {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
        in_args.set_double(kOfxImageEffectPropRenderScale, {scale, scale});
        PropertySet out_args;
        out_args.set_string(kOfxPropName, {""});
        out_args.set_double(kOfxPropTime, {time});
        const OfxStatus s = call(plugin, kOfxImageEffectActionIsIdentity, &e, &in_args, &out_args);
        if (failed(s)) {
            return done(s);
        }
        // Identity is allowed only when the plug-in leaves the clip name empty; naming a clip
        // throws, since the host never copies an input to the output.
        if (s == kOfxStatOK && !out_args.get_string(kOfxPropName).empty()) {
            throw std::runtime_error("the plug-in answered identity, which the host does not copy");
        }
    }
    {
        PropertySet in_args;
        in_args.set_double(kOfxPropTime, {time});
        in_args.set_string(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
        in_args.set_int(kOfxImageEffectPropRenderWindow,
                        {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
        in_args.set_double(kOfxImageEffectPropRenderScale, {scale, scale});
        in_args.set_int(kOfxImageEffectPropSequentialRenderStatus, {0});
        in_args.set_int(kOfxImageEffectPropInteractiveRenderStatus, {0});
        in_args.set_int("OfxImageEffectPropRenderQualityDraft", {0});
        const OfxStatus s = call(plugin, kOfxImageEffectActionRender, &e, &in_args, nullptr);
        // Anything but OK, reply-default included, fails the frame.
        if (s != kOfxStatOK) {
            return done(s);
        }
    }
    // The output in the core's layout, top row first, OpenFX sample ranges;
    // an RGB output's alpha is full.
    out.width = bounds.x2 - bounds.x1;
    // The result is packed top row first, so row r reads OpenFX row height - 1 - r.
    out.height = bounds.y2 - bounds.y1;
    const std::ptrdiff_t s = sample_bytes(setup.depth);
    const std::ptrdiff_t px = 4 * s;
    const std::ptrdiff_t in_px = count * s;
    // Full alpha at the render depth: 255 for 8 bits, 65535 for 16 bits and 1.0 for float; 16-bit
    // samples stay in OpenFX's 0..65535 range.
    std::byte full[4] = {std::byte{255}};
    if (setup.depth == PixelDepth::k16) {
        const uint16_t v = 65535;
        std::memcpy(full, &v, 2);
    } else if (setup.depth == PixelDepth::k32) {
        const float v = 1.0f;
        std::memcpy(full, &v, 4);
    }
    // Four samples a pixel whatever the output clip hands.
    out.pixels.resize(static_cast<std::size_t>(out.width * out.height * px));
    for (int32_t r = 0; r < out.height; ++r) {
        const std::byte* row =
            ctx.output_data + static_cast<std::ptrdiff_t>(out.height - 1 - r) * ctx.output_rowbytes;
        std::byte* to = out.pixels.data() + static_cast<std::ptrdiff_t>(r) * out.width * px;
        for (int32_t x = 0; x < out.width; ++x) {
            const std::byte* in = row + x * in_px;
            std::byte* o = to + x * px;
            // r, g, b, a to a, r, g, b
            std::memcpy(o, count == 4 ? in + 3 * s : full, static_cast<std::size_t>(s));
            std::memcpy(o + s, in, static_cast<std::size_t>(3 * s));
        }
    }
    return done(kOfxStatOK);
}

} // namespace pointillo::ofxhost
