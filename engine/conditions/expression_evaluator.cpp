#include "engine/conditions/expression_evaluator.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdio>
#include <string_view>

#include "engine/core/exceptions.h"
#include "util/log/host_log.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

constexpr HostLog kLog("NBTAVExpression");

constexpr std::string_view kAnd = "&&";
constexpr std::string_view kOr = "||";
constexpr std::string_view kAnyString = "*";

struct CompOperator {
    std::string_view text;
    bool (*holds)(std::strong_ordering);
};

// An operator comes before those that are a prefix of it.
constexpr std::array kOperators = {
    CompOperator{"==", [](std::strong_ordering order) { return order == 0; }},
    CompOperator{"!=", [](std::strong_ordering order) { return order != 0; }},
    CompOperator{">=", [](std::strong_ordering order) { return order >= 0; }},
    CompOperator{"<=", [](std::strong_ordering order) { return order <= 0; }},
    CompOperator{">", [](std::strong_ordering order) { return order > 0; }},
    CompOperator{"<", [](std::strong_ordering order) { return order < 0; }},
};

std::array<int, 4> versionOf(const std::string& text) {
    std::array<int, 4> fields{};
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &fields[0], &fields[1], &fields[2], &fields[3]);
    return fields;
}

template <class... Args>
[[noreturn]] void fail(ixel::LogFormat<Args...> format, const Args&... args) {
    throw failure(kLog, ixel::Log_Level::Error, NBTAV_ERROR_INVALID_DESCRIPTION, format, args...);
}

}  // namespace

// Reads one condition. Its operations take a view into the condition and consume what they read.
class ExpressionEvaluator::Reader {
public:
    Reader(const ExpressionEvaluator& evaluator, const std::string& condition)
        : variables_(evaluator.variables_), condition_(condition) {}

    // A loop in place of the grammar's recursion to the right, so that no condition can exhaust the stack.
    bool evaluate(std::string_view rest) const {
        bool negated = false;
        while (true) {
            for (; rest.starts_with('!'); rest.remove_prefix(1)) {
                negated = !negated;
            }
            const bool value = takeOperand(rest);
            if (rest.empty()) return value != negated;

            if (!rest.starts_with(kAnd) && !rest.starts_with(kOr)) failAtOperator(rest);
            if (value == rest.starts_with(kOr)) return value != negated;
            rest.remove_prefix(kAnd.size());
        }
    }

private:
    bool takeOperand(std::string_view& rest) const {
        if (rest.starts_with('(')) return evaluate(takeEnclosed(rest, ')'));
        if (rest.starts_with('[')) return takeComparison(rest);
        fail("Invalid string, Characters in string '%s' at index '%d'", condition_, indexOf(rest));
    }

    std::string_view takeEnclosed(std::string_view& rest, char closing) const {
        const size_t end = rest.find(closing);
        if (end == rest.npos) {
            fail("Invalid condition string specified, missing bracket identified '%s'", condition_);
        }
        const std::string_view enclosed = rest.substr(1, end - 1);
        rest.remove_prefix(end + 1);
        return enclosed;
    }

    bool takeComparison(std::string_view& rest) const {
        const std::string name(takeEnclosed(rest, ']'));
        const auto comparison = std::ranges::find_if(
            kOperators, [&](const CompOperator& op) { return rest.starts_with(op.text); });
        if (comparison == kOperators.end()) failAtOperator(rest);
        rest.remove_prefix(comparison->text.size());

        std::string literal;
        for (; !rest.empty() && !rest.starts_with(kAnd) && !rest.starts_with(kOr); rest.remove_prefix(1)) {
            literal += rest.front();
        }
        return comparison->holds(compare(name, literal));
    }

    std::strong_ordering compare(const std::string& name, const std::string& literal) const {
        const auto found = variables_.find(name);
        if (found == variables_.end()) {
            fail("Invalid condition string specified, Missing variable '%s' identified", name);
        }
        const auto& [type, value] = found->second;
        if (type == VariableType::Version) return versionOf(value) <=> versionOf(literal);
        return value == kAnyString ? std::strong_ordering::equal : value <=> literal;
    }

    [[noreturn]] void failAtOperator(std::string_view rest) const {
        fail("Invalid string, Unhandelled logical operator '%s' at index '%d'", condition_, indexOf(rest));
    }

    int indexOf(std::string_view rest) const { return static_cast<int>(rest.data() - condition_.data()); }

    const std::map<std::string, VariableValue>& variables_;
    const std::string& condition_;
};

void ExpressionEvaluator::addStringVariable(const std::string& name, const std::string& value) {
    variables_[name] = {VariableType::String, value};
}

void ExpressionEvaluator::addVersionVariable(const std::string& name, const std::string& value) {
    variables_[name] = {VariableType::Version, value};
}

bool ExpressionEvaluator::evaluate(const std::string& condition) const {
    std::string text = condition;
    std::erase(text, ' ');
    StringUtils::Replace(text, "&amp;&amp;", "&&");
    StringUtils::Replace(text, "&gt;", ">");
    StringUtils::Replace(text, "&lt;", "<");
    return Reader(*this, text).evaluate(text);
}

}  // namespace NB
