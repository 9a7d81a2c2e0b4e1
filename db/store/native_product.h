#pragma once

#include <map>
#include <optional>
#include <string>

// Finding an application bundle of which no database has a record.
namespace Mirti {

struct NativeProductInfo {
    std::string bundleId;
    std::string bundleVersion;    // a prefix, so an empty one matches every version
    std::string bundleExtension;  // if set, only applications that open such documents count
};

// The path of the first bundle that matches and is not in the trash.
std::optional<std::string> nrGetNative_InstallState(const NativeProductInfo& product);

// The texts in a bundle's description, and its path as "ApplicationBundlePath". Empty if it is no bundle.
std::map<std::string, std::string> nrReadBundleInfo(const std::string& bundle);

}  // namespace Mirti
