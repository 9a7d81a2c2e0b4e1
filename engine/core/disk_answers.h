#pragma once

#include <string>

#include "platform/answer.h"
#include "util/log/host_log.h"

namespace NB {

// Whether an item is there. A question that could not be answered fails the workflow with the machine's
// status (CException), never reads as either answer.
bool isThere(const platform::Presence& answer, const HostLog& log, const std::string& path);

// The failure of the workflow for such a question.
[[noreturn]] void failUnanswered(const platform::UnansweredQuestion& question, const HostLog& log);

// Runs code that throws platform::UnansweredQuestion (the command generators), failing the workflow as
// isThere does.
template <class Call>
auto answeringFaults(const HostLog& log, Call call) {
    try {
        return call();
    } catch (const platform::UnansweredQuestion& question) {
        failUnanswered(question, log);
    }
}

}  // namespace NB
