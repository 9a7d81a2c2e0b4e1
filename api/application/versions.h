#pragma once

#include <string>

#include "util/text/string_utils.h"

namespace NB {

// -1, 0 or 1, by the first four numbers of each text.
inline int compareVersions(const std::string& a, const std::string& b) {
    StringUtils::PackageVersion first;
    StringUtils::PackageVersion second;
    StringUtils::GetPackageVersionFromPackageVersionString(a, first);
    StringUtils::GetPackageVersionFromPackageVersionString(b, second);
    return StringUtils::ComparePackageVersion(first, second);
}

}  // namespace NB
