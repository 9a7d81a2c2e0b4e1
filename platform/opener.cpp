#include "platform/opener.h"

#include <unistd.h>

#include "platform/child_process.h"

namespace platform {

bool openWithDefaultHandler(const std::string& target) {
    // The opener knows no "--", so a target that looks like an option cannot be passed.
    const auto opener = findProgram("xdg-open");
    if (!opener || target.empty() || target.starts_with('-')) return false;

    const auto user = geteuid() == kRootUser ? consoleUser() : std::nullopt;
    return spawn({*opener, {target}, Streams::Discard, user}).started();
}

}  // namespace platform
