#pragma once

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include "platform/answer.h"

// Hands an optional result, or one aspect of it, to a caller that expects a bool and an output that a failure
// leaves untouched.
template <class Out, class Result, class Aspect = std::identity>
bool storeIn(Out& out, std::optional<Result> result, Aspect aspect = {}) {
    if (!result) return false;
    out = static_cast<Out>(std::invoke(aspect, std::move(*result)));
    return true;
}

// The same for an answer: without one, errno says whether the item is absent (ENOENT) or why it could not
// be told.
template <class Out, class Result, class Aspect = std::identity>
bool storeIn(Out& out, platform::Answer<Result> result, Aspect aspect = {}) {
    if (!result.isPresent()) {
        errno = result.whyNotPresent();
        return false;
    }
    out = static_cast<Out>(std::invoke(aspect, *std::move(result)));
    return true;
}
