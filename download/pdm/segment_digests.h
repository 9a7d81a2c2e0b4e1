#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::PackageDownloadManager {

// The digests of a file's segments by index, kept in one text: they cost a few bytes each beyond their own
// length. The const operations take no lock, and any number of threads may run them at once.
class SegmentDigests {
    struct Entry {
        uint32_t index;
        uint32_t end;  // where the digest ends in the text; it begins where the one before ends
    };

public:
    // Takes digests in any order. A later one for an index replaces the earlier one.
    class Builder {
    public:
        void add(uint32_t index, std::string_view digest);

        // Nothing when the digests came to more than 4 GiB.
        std::optional<SegmentDigests> build() &&;

    private:
        std::string text_;
        std::vector<Entry> entries_;
        bool rising_ = true;
        bool full_ = false;
    };

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    std::optional<std::string_view> find(uint32_t index) const;

    // Hands `visit` each index and its digest, in rising order of index, for as long as it answers true.
    // False unless the end is reached.
    template <class Visit>
    bool forEach(Visit visit) const {
        for (size_t position = 0; position < entries_.size(); ++position) {
            if (!visit(entries_[position].index, digestAt(position))) return false;
        }
        return true;
    }

private:
    std::string_view digestAt(size_t position) const;

    std::string text_;
    std::vector<Entry> entries_;  // in rising order of index
};

}  // namespace kelvo::PackageDownloadManager
