#pragma once

#include <map>
#include <string>

namespace NB {

// Evaluates install conditions: "[OSVersion]>=10.9 && ([installLanguage]==de_DE ||
// [installLanguage]==fr_FR)".
//
// There is no precedence: all that follows "&&", "||" or "!" is one operand. Brackets do not nest, and text
// that the result does not depend on is never read. Published conditions rely on all three.
class ExpressionEvaluator {
public:
    // The value "*" equals every literal.
    void addStringVariable(const std::string& name, const std::string& value);

    // Compared as four numbers.
    void addVersionVariable(const std::string& name, const std::string& value);

    // Throws CException(NBTAV_ERROR_INVALID_DESCRIPTION) at malformed text or an undefined variable.
    bool evaluate(const std::string& condition) const;

private:
    enum class VariableType : int { String = 1, Version = 2 };

    struct VariableValue {
        VariableType type;
        std::string value;
    };

    class Reader;

    std::map<std::string, VariableValue> variables_;
};

}  // namespace NB
