#pragma once

#include <string>

namespace platform {

// Hands a URL or an absolute path to the desktop's default handler, as the console user when the host is
// root. True when the opener was started; what the handler makes of it is not known.
[[nodiscard]] bool openWithDefaultHandler(const std::string& target);

}  // namespace platform
