#pragma once

#include <string>
#include <vector>

namespace platform {

// The names of the certificates behind a file's code signature, from the signer to the root. Empty unless the
// signature is intact, its certificate may sign code, and the chain leads to one of NBTAV_SIGNING_ROOTS.
//
// A signed file is laid out like a signed kernel module: the content, a detached CMS signature of it in DER,
// 12 bytes that describe the signature, and the text "~Module signature appended~\n".
std::vector<std::string> signingAuthorities(const std::string& path);

}  // namespace platform
