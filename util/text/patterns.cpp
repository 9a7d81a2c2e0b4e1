#include <boost/regex.hpp>

#include "util/text/regular_expression.h"
#include "util/text/string_utils.h"

namespace StringUtils {
namespace {

boost::regex compile(const std::string& pattern, bool caseSensitive) {
    return boost::regex(pattern,
                        caseSensitive ? boost::regex::perl : boost::regex::perl | boost::regex::icase);
}

}  // namespace

struct RegularExpression::Compiled {
    boost::regex regex;
};

RegularExpression::RegularExpression(const std::string& pattern, bool caseSensitive) {
    try {
        compiled_ = std::make_unique<const Compiled>(compile(pattern, caseSensitive));
    } catch (const std::exception&) {
        compiled_.reset();
    }
}

RegularExpression::RegularExpression(RegularExpression&&) noexcept = default;
RegularExpression& RegularExpression::operator=(RegularExpression&&) noexcept = default;
RegularExpression::~RegularExpression() = default;

bool RegularExpression::isFoundIn(const std::string& text) const {
    try {
        return compiled_ && boost::regex_search(text, compiled_->regex);
    } catch (const std::exception&) {
        return false;
    }
}

bool MatchRegularExpression(const std::string& pattern, const std::string& text, bool caseSensitive) {
    return RegularExpression(pattern, caseSensitive).isFoundIn(text);
}

std::string ReplaceRegularExpression(const std::string& pattern, const std::string& text,
                                     const std::string& format, bool caseSensitive) {
    try {
        return boost::regex_replace(text, compile(pattern, caseSensitive), format);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace StringUtils
