/*
 * Returns the frame's mask for lent pixels at an origin, reusing a kept mask where sample_or_reuse
 * finds one equal and sampling otherwise. Only entries of equal placement are offered for
 * comparison, and the entry used ends up last, so the set stays ordered least recently used first.
 */
#include "source/mask_set.h"

#include <array>
#include <span>
#include <utility>

namespace pointillo {

std::shared_ptr<const SourceMask> obtain_mask(MaskSet& set, int32_t output_width,
                                              int32_t output_height, const ConstPixelView& pixels,
                                              MaskOrigin origin, const CancelCheck& cancel,
                                              ParallelFor parallel) {
    const MaskPlacement placement = mask_placement(output_width, output_height, pixels, origin);
    std::array<const SourceMask*, MaskSet::kCapacity> candidates{};
    std::array<std::size_t, MaskSet::kCapacity> positions{};
    std::size_t count = 0;
    // positions maps each candidate back to its index in entries, since found indexes candidates,
    // not entries.
    for (std::size_t k = 0; k < set.entries.size() && count < MaskSet::kCapacity; ++k) {
        if (set.entries[k].placement == placement) {
            candidates[count] = set.entries[k].mask.get();
            positions[count] = k;
            ++count;
        }
    }

    SourceMask sampled;
    const int32_t found = sample_or_reuse(std::span(candidates.data(), count), output_width,
                                          output_height, pixels, origin, cancel, sampled, parallel);
    MaskSet::Entry entry;
    if (found >= 0) {
        const auto at = static_cast<std::ptrdiff_t>(positions[static_cast<std::size_t>(found)]);
        entry = std::move(set.entries[static_cast<std::size_t>(at)]);
        // Erasing here and pushing back below marks the reused entry most recently used.
        set.entries.erase(set.entries.begin() + at);
    } else {
        entry = MaskSet::Entry{placement, std::make_shared<const SourceMask>(std::move(sampled))};
        // Only a new mask can overflow the set; the front entry, least recently used, goes.
        if (set.entries.size() >= MaskSet::kCapacity) {
            set.entries.erase(set.entries.begin());
        }
    }
    set.entries.push_back(std::move(entry));
    // A shared pointer, so a caller's mask outlives its later eviction.
    return set.entries.back().mask;
}

} // namespace pointillo
