#pragma once

#include <string>

namespace NB {

// A process that must not run while its product is installed or removed. The flags stay texts.
struct ConflictingProcessInfo {
    std::string RegularExpression{};  // searched in the process's name
    std::string ProcessDisplayName{};
    std::string RelativePath{};  // of its program, within the product
    std::string ParentRegularExpression{};
    std::string ParentDisplayName{};
    std::string headless = "false";
    std::string forceKillAllowed = "true";
    std::string kelvoOwned = "false";

    bool operator==(const ConflictingProcessInfo&) const = default;
};

}  // namespace NB
