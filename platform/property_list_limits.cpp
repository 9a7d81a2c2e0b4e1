#include "platform/property_list_limits.h"

#include "platform/byte_cursor.h"

namespace platform {
namespace {

constexpr size_t kMostXmlContainers = 20'000;
constexpr int kDeepestNesting = 256;

size_t occurrences(std::string_view text, std::string_view word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != text.npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// Follows the references of a binary list the way the parser will. Throws std::out_of_range for a damaged
// one.
class BinaryWalk {
public:
    explicit BinaryWalk(std::string_view file) : file_(file) {}

    bool staysWithinLimits() {
        constexpr size_t kTrailerFieldsSize = 26;
        ByteCursor trailer{file_, file_.size() - kTrailerFieldsSize};
        offsetSize_ = trailer.number(1);
        referenceSize_ = trailer.number(1);
        trailer.number(8);  // the number of objects
        const uint64_t top = trailer.number(8);
        offsetTable_ = trailer.number(8);
        return offsetSize_ <= sizeof(uint64_t) && referenceSize_ <= sizeof(uint64_t) && visit(top, 0);
    }

private:
    // The high half of an object's first byte. The low half is the length of these kinds.
    enum class Kind { Data = 0x4, Ascii = 0x5, Utf16 = 0x6, Array = 0xA, Set = 0xC, Dictionary = 0xD };

    static uint64_t readLength(ByteCursor& object, uint64_t marker) {
        constexpr uint64_t kLowHalf = 0xF;
        if ((marker & kLowHalf) != kLowHalf) return marker & kLowHalf;
        return object.number(size_t{1} << (object.number(1) & kLowHalf));
    }

    bool visit(uint64_t index, int depth) {
        constexpr uint64_t kCostOfANode = 16;
        if (depth > kDeepestNesting || !spend(kCostOfANode)) return false;

        ByteCursor object{file_, ByteCursor{file_, offsetTable_ + index * offsetSize_}.number(offsetSize_)};
        const uint64_t marker = object.number(1);
        const auto kind = static_cast<Kind>(marker >> 4);
        if (kind == Kind::Data || kind == Kind::Ascii || kind == Kind::Utf16) {
            return spend(readLength(object, marker));
        }
        if (kind != Kind::Array && kind != Kind::Set && kind != Kind::Dictionary) return true;

        const uint64_t length = readLength(object, marker);
        if (!spend(length)) return false;
        for (uint64_t left = kind == Kind::Dictionary ? 2 * length : length; left > 0; --left) {
            const uint64_t item = object.number(referenceSize_);
            const bool isKey = kind == Kind::Dictionary && left > length;
            if ((isKey && !isKeyWithoutNul(item)) || !visit(item, depth + 1)) return false;
        }
        return true;
    }

    // libplist asserts that a key's length is that of its C string, and would abort the process.
    bool isKeyWithoutNul(uint64_t index) {
        ByteCursor object{file_, ByteCursor{file_, offsetTable_ + index * offsetSize_}.number(offsetSize_)};
        const uint64_t marker = object.number(1);
        const auto kind = static_cast<Kind>(marker >> 4);
        if (kind != Kind::Ascii && kind != Kind::Utf16) return true;  // the parser refuses the dictionary

        const size_t unitSize = kind == Kind::Utf16 ? 2 : 1;
        const uint64_t length = readLength(object, marker);
        for (uint64_t unit = 0; unit < length; ++unit) {
            if (object.number(unitSize) == 0) return false;
        }
        return true;
    }

    bool spend(uint64_t bytes) {
        if (bytes > budget_) return false;
        budget_ -= bytes;
        return true;
    }

    std::string_view file_;
    size_t offsetSize_ = 0;
    size_t referenceSize_ = 0;
    size_t offsetTable_ = 0;
    uint64_t budget_ = kLargestPropertyList;
};

}  // namespace

bool isBinaryPropertyList(std::string_view bytes) {
    return bytes.starts_with("bplist");
}

bool isSafePropertyList(std::string_view bytes) {
    if (bytes.size() > kLargestPropertyList) return false;

    // Their number bounds the depth, and unlike the depth it cannot be disguised by end tags in comments.
    if (!isBinaryPropertyList(bytes)) {
        return occurrences(bytes, "<array") + occurrences(bytes, "<dict") <= kMostXmlContainers;
    }
    try {
        return BinaryWalk(bytes).staysWithinLimits();
    } catch (const std::out_of_range&) {
        return false;
    }
}

}  // namespace platform
