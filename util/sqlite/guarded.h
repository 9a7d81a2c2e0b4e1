#pragma once

#include <new>

namespace IXELUtils {

// Runs the body of an exported database function, whose C caller can take a status but no exception.
template <int OutOfMemory, int Failure, class Operation>
int guardedAs(const Operation& operation) noexcept {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    } catch (...) {
        return Failure;
    }
}

}  // namespace IXELUtils
