#pragma once

#include <memory>
#include <string>

namespace StringUtils {

// A Perl regular expression, compiled once and searched anywhere in any number of texts. A pattern that does
// not compile is found nowhere, and so is one whose search grows too complex.
class RegularExpression {
public:
    RegularExpression(const std::string& pattern, bool caseSensitive);
    RegularExpression(RegularExpression&&) noexcept;
    RegularExpression& operator=(RegularExpression&&) noexcept;
    ~RegularExpression();

    [[nodiscard]] bool isFoundIn(const std::string& text) const;

private:
    struct Compiled;

    std::unique_ptr<const Compiled> compiled_;  // null for a bad pattern
};

}  // namespace StringUtils
