#pragma once

#include <string>

namespace NB {

// Has the older installer's own tool remove one of its payloads, and waits for it. True if the tool ran and
// reported success.
bool UninstallKOVAPayload(const std::string& payloadCode);

}  // namespace NB
