#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An address as every line and message prints it: the user information, which may hold a password, becomes
// "***", wherever the transfer library would find it, whatever characters it holds. The rest stays as it is.
// Where a text holds several addresses, each is printed on its own.
//
//     printableAddress("https://alice:s'e cret@host/a?b=1")  ==  "https://***@host/a?b=1"
std::string printableAddress(std::string_view address);

// Why the library does not fetch `address`, in a sentence that names it; nothing when it is an http or https
// address that a request line can hold. Any other scheme would reach a file or another service, and a
// control character would break out of its line.
std::optional<std::string> unfetchableAddress(std::string_view address);

}  // namespace platform
