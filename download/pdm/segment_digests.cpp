#include "download/pdm/segment_digests.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace kelvo::PackageDownloadManager {

void SegmentDigests::Builder::add(uint32_t index, std::string_view digest) {
    if (full_ || digest.size() > std::numeric_limits<uint32_t>::max() - text_.size()) {
        full_ = true;
        return;
    }
    rising_ = rising_ && (entries_.empty() || entries_.back().index < index);
    text_ += digest;
    entries_.push_back({index, static_cast<uint32_t>(text_.size())});
}

std::optional<SegmentDigests> SegmentDigests::Builder::build() && {
    if (full_) return std::nullopt;
    SegmentDigests digests;
    if (rising_) {
        digests.text_ = std::move(text_);
        digests.entries_ = std::move(entries_);
        return digests;
    }

    // Arrival order breaks ties, so the last of each index is the one that stands.
    std::vector<uint32_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, {}, [&](uint32_t position) { return entries_[position].index; });
    for (size_t at = 0; at < order.size(); ++at) {
        const uint32_t position = order[at];
        if (at + 1 < order.size() && entries_[order[at + 1]].index == entries_[position].index) continue;
        const uint32_t begin = position == 0 ? 0 : entries_[position - 1].end;
        digests.text_.append(text_, begin, entries_[position].end - begin);
        digests.entries_.push_back({entries_[position].index, static_cast<uint32_t>(digests.text_.size())});
    }
    return digests;
}

std::optional<std::string_view> SegmentDigests::find(uint32_t index) const {
    const auto entry = std::ranges::lower_bound(entries_, index, {}, &Entry::index);
    if (entry == entries_.end() || entry->index != index) return std::nullopt;
    return digestAt(entry - entries_.begin());
}

std::string_view SegmentDigests::digestAt(size_t position) const {
    const uint32_t begin = position == 0 ? 0 : entries_[position - 1].end;
    return std::string_view(text_).substr(begin, entries_[position].end - begin);
}

}  // namespace kelvo::PackageDownloadManager
