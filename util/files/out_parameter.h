#pragma once

#include <functional>
#include <optional>
#include <utility>

// Hands an optional result, or one aspect of it, to a caller that expects a bool and an output that a failure
// leaves untouched.
template <class Out, class Result, class Aspect = std::identity>
bool storeIn(Out& out, std::optional<Result> result, Aspect aspect = {}) {
    if (!result) return false;
    out = static_cast<Out>(std::invoke(aspect, std::move(*result)));
    return true;
}
