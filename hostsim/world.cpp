/*
 * Builds the pixel memory behind the host's worlds and moves layer pixels in and out of it.
 * make_world sizes a PF_EffectWorld whose rows are kRowPadding bytes wider than the pixels, and
 * can allocate and fill its bytes. world_of copies packed layer pixels into such a world,
 * pixels_of packs a world's rows back out, and make_world_in points a world at a caller's vector.
 * WorldStorage's deleter records whether the bytes came from mmap, and how many, or from
 * malloc/calloc, so each buffer goes back the way it came. Large zeroed buffers are mapped on
 * non-Emscripten Unix builds, so pages copy_into_zeroed never writes stay unbacked.
 */
#include "hostsim/world.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
// Set only where mmap is available; every mapping and unmapping below is guarded by it, and other
// builds fall back to calloc and free.
#define POINTILLO_HOSTSIM_MAPS 1
#endif

namespace hostsim {
namespace {

// The application refuses layers larger than this on a side.
constexpr int32_t kLargestSide = 30000;

// Runs before any size arithmetic; zero sides pass and give empty worlds, while 30000 passes and
// 30001 or -1 throws.
void check_size(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) {
        throw std::invalid_argument("image size " + std::to_string(width) + " x " +
                                    std::to_string(height) + " is out of range");
    }
}

WorldStorage allocated_storage(std::size_t size) {
    // At least one byte, so a zero-sized world still gets a non-null block instead of a null that
    // would read as failure; the contents start uninitialised and callers fill them.
    void* bytes = std::malloc(std::max<std::size_t>(size, 1));
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    // A default WorldStorageFree has mapped 0, so this block goes back through std::free.
    return WorldStorage(static_cast<std::byte*>(bytes), WorldStorageFree{});
}

// Zeroed memory whose pages take no room until written: mapped from the
// system when large (the renderer keeps the C library from doing so itself).
WorldStorage zeroed_storage(std::size_t size) {
#if defined(POINTILLO_HOSTSIM_MAPS)
    // At or above 1 MiB (1048576 bytes) the memory comes from an anonymous private mapping, which
    // the system hands back zeroed and backs only where written.
    if (size >= (std::size_t{1} << 20)) {
        void* bytes =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED) {
            throw std::bad_alloc();
        }
        // The deleter keeps the mapped length because munmap needs it back.
        return WorldStorage(static_cast<std::byte*>(bytes), WorldStorageFree{size});
    }
#endif
    // calloc gives zeroed memory below the mapping threshold; the one-byte minimum keeps a
    // zero-sized request from returning null.
    void* bytes = std::calloc(std::max<std::size_t>(size, 1), 1);
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    return WorldStorage(static_cast<std::byte*>(bytes), WorldStorageFree{});
}

bool all_zero(const std::byte* bytes, std::size_t size) {
    // ORs every byte with no early exit; the result is zero only when all bytes are, and an empty
    // range counts as all zero.
    std::byte any{0};
    for (std::size_t i = 0; i < size; ++i) {
        any |= bytes[i];
    }
    return any == std::byte{0};
}

// Copies `size` bytes into zeroed memory, skipping the pages of `to` that
// would only receive zeros.
void copy_into_zeroed(std::byte* to, const std::byte* from, std::size_t size) {
    constexpr std::uintptr_t kPage = 4096;
    std::size_t at = 0;
    while (at < size) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(to + at);
        // Each piece ends at the next 4096-byte boundary of the destination, so it never spans two
        // pages: if to+at sits 4000 bytes into a page the piece is at most 96 bytes. An all-zero
        // piece is skipped because the target already holds zeros, and writing them would only
        // make its page resident.
        const std::size_t piece =
            std::min<std::size_t>(size - at, kPage - static_cast<std::size_t>(address % kPage));
        if (!all_zero(from + at, piece)) {
            std::memcpy(to + at, from + at, piece);
        }
        at += piece;
    }
}

} // namespace

void WorldStorageFree::operator()(std::byte* bytes) const {
#if defined(POINTILLO_HOSTSIM_MAPS)
    // A nonzero mapped length marks a block from mmap; anything else came from malloc or calloc.
    if (mapped != 0) {
        munmap(bytes, mapped);
        return;
    }
#endif
    std::free(bytes);
}

std::unique_ptr<HostWorld> make_world(int32_t width, int32_t height, PF_PixelFormat format,
                                      bool with_pixels, std::byte fill) {
    check_size(width, height);
    auto world = std::make_unique<HostWorld>();
    world->format = format;
    PF_EffectWorld& w = world->world;
    std::memset(&w, 0, sizeof(w));
    w.width = width;
    w.height = height;
    // The padding sits after each row's pixels: 100 pixels of 4 bytes give 100 * 4 + 32 = 432 row
    // bytes.
    w.rowbytes = width * pixel_bytes(format) + kRowPadding;
    w.extent_hint = PF_LRect{0, 0, width, height};
    w.pix_aspect_ratio = PF_RationalScale{1, 1};
    if (with_pixels) {
        // Widened to size_t before multiplying so the total cannot overflow int32; 432 row bytes
        // by 100 rows is 43200 bytes.
        const std::size_t size =
            static_cast<std::size_t>(w.rowbytes) * static_cast<std::size_t>(height);
        world->storage = allocated_storage(size);
        // Every byte gets the fill, padding included.
        std::memset(world->storage.get(), std::to_integer<int>(fill), size);
        w.data = reinterpret_cast<PF_PixelPtr>(world->storage.get());
    }
    return world;
}

std::unique_ptr<HostWorld> world_of(const LayerPixels& pixels) {
    const PF_PixelFormat format = pixel_format_of(pixels.depth);
    // Built without pixels first so check_size and the row stride are settled before any memory is
    // taken.
    auto world = make_world(pixels.width, pixels.height, format, false);
    const auto row =
        static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixel_bytes(format));
    // The layer must be packed exactly width x pixel size x height; any other length throws before
    // storage is allocated.
    if (pixels.bytes.size() != row * static_cast<std::size_t>(pixels.height)) {
        throw std::invalid_argument("layer pixels hold the wrong number of bytes");
    }
    const auto rowbytes = static_cast<std::size_t>(world->world.rowbytes);
    // Zeroed storage lets copy_into_zeroed leave transparent pages untouched.
    world->storage = zeroed_storage(rowbytes * static_cast<std::size_t>(pixels.height));
    for (int32_t y = 0; y < pixels.height; ++y) {
        std::byte* to = world->storage.get() + static_cast<std::size_t>(y) * rowbytes;
        copy_into_zeroed(to, pixels.bytes.data() + static_cast<std::size_t>(y) * row, row);
        // Padding is written explicitly, so each row's tail page is touched even when the row
        // itself is all zero.
        std::memset(to + row, std::to_integer<int>(kUnwrittenByte), rowbytes - row);
    }
    world->world.data = reinterpret_cast<PF_PixelPtr>(world->storage.get());
    return world;
}

LayerPixels pixels_of(const HostWorld& world) {
    // ARGB64 maps to 16 bits, ARGB128 to 32, and every other format to 8.
    const int32_t depth = world.format == PF_PixelFormat_ARGB64    ? 16
                          : world.format == PF_PixelFormat_ARGB128 ? 32
                                                                   : 8;
    LayerPixels pixels;
    pixels.depth = depth;
    pixels.width = world.world.width;
    pixels.height = world.world.height;
    const auto row = static_cast<std::size_t>(world.world.width) *
                     static_cast<std::size_t>(pixel_bytes(world.format));
    // A world without data keeps its depth and sizes but hands back no bytes.
    if (world.world.data == nullptr) {
        return pixels;
    }
    pixels.bytes.resize(row * static_cast<std::size_t>(world.world.height));
    const auto* from = reinterpret_cast<const std::byte*>(world.world.data);
    for (int32_t y = 0; y < world.world.height; ++y) {
        std::memcpy(pixels.bytes.data() + static_cast<std::size_t>(y) * row,
                    from + static_cast<std::size_t>(y) *
                               static_cast<std::size_t>(world.world.rowbytes),
                    row);
    }
    return pixels;
}

std::unique_ptr<HostWorld> make_world_in(std::vector<std::byte>& bytes, int32_t width,
                                         int32_t height, PF_PixelFormat format, std::byte fill) {
    auto world = make_world(width, height, format, false);
    const std::size_t size =
        static_cast<std::size_t>(world->world.rowbytes) * static_cast<std::size_t>(height);
    // At least one byte keeps data() non-null for a zero-sized world; only the first size bytes
    // are filled, and storage stays null because the vector owns the pixels.
    bytes.resize(std::max<std::size_t>(size, 1));
    std::memset(bytes.data(), std::to_integer<int>(fill), size);
    world->world.data = reinterpret_cast<PF_PixelPtr>(bytes.data());
    return world;
}

} // namespace hostsim
