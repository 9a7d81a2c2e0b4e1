/*
 * Evaluates the input as a condition, then again with "!" in front, and requires the two results
 * to agree: opposite values, or no value from either.
 */
#include <optional>

#include "engine/conditions/expression_evaluator.h"
#include "engine/core/exceptions.h"
#include "fuzzer.h"

namespace {

// Nothing for a malformed condition.
std::optional<bool> valueOf(const std::string& condition) {
    NB::ExpressionEvaluator evaluator;
    evaluator.addVersionVariable("OSVersion", "10.15.0");
    evaluator.addStringVariable("installLanguage", "de_DE");
    evaluator.addStringVariable("any", "*");
    try {
        return evaluator.evaluate(condition);
    } catch (const NB::CException&) {
        return std::nullopt;
    }
}

}  // namespace

void fuzz::run(std::string_view input) {
    const std::optional<bool> value = valueOf(std::string(input));
    const std::optional<bool> negated = valueOf("!" + std::string(input));
    // An empty `negated` equals neither true nor false, so a condition that has a value must keep
    // one when negated.
    require(value ? negated == !*value : !negated);
}
