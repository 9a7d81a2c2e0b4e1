#pragma once

#include <exception>

#include "nbtav/status.h"

namespace NB {

// A failure, on its way to the exported function or the thread that reports it to the host.
class CException : public std::exception {
public:
    explicit CException(nbtavStatus code) : code_(code) {}

    nbtavStatus code() const { return code_; }

private:
    nbtavStatus code_;
};

// Ends a task manager's thread or the workflow thread quietly: the failure or cancel is reported already.
class EException : public std::exception {};

// Has a task manager run its current task again, before any other.
class RException : public std::exception {};

}  // namespace NB
