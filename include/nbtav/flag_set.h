#ifndef NBTAV_FLAG_SET_H
#define NBTAV_FLAG_SET_H

#include <type_traits>

namespace NB {

// A flags word whose bits are the enumerators of `Flag`.
template <class Flag>
class FlagSet {
public:
    constexpr FlagSet() = default;
    constexpr FlagSet(Flag flag) : bits_(static_cast<Bits>(flag)) {}

    constexpr bool has(Flag flag) const { return (bits_ & static_cast<Bits>(flag)) != 0; }

    constexpr void set(Flag flag, bool on = true) {
        bits_ = on ? bits_ | static_cast<Bits>(flag) : bits_ & ~static_cast<Bits>(flag);
    }

    [[nodiscard]] constexpr FlagSet with(Flag flag, bool on = true) const {
        FlagSet changed = *this;
        changed.set(flag, on);
        return changed;
    }

    constexpr bool operator==(const FlagSet& other) const { return bits_ == other.bits_; }

private:
    using Bits = std::underlying_type_t<Flag>;

    Bits bits_ = 0;
};

}  // namespace NB

#endif
