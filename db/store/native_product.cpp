#include "db/store/native_product.h"

#include "platform/applications.h"
#include "platform/folders.h"

namespace Mirti {
namespace {

constexpr const char* kBundlePathKey = "ApplicationBundlePath";

bool matches(const std::string& bundle, const NativeProductInfo& product) {
    auto info = nrReadBundleInfo(bundle);
    std::string version = info["CFBundleVersion"];
    if (version.empty()) version = info["CFBundleShortVersionString"];
    return info["CFBundleIdentifier"] == product.bundleId && version.starts_with(product.bundleVersion) &&
           !platform::isInTrash(info[kBundlePathKey]);
}

}  // namespace

std::optional<std::string> nrGetNative_InstallState(const NativeProductInfo& product) {
    const auto candidates = product.bundleExtension.empty()
                                ? platform::applicationsWithIdentifier(product.bundleId)
                                : platform::applicationsOpening(product.bundleExtension);
    for (const std::string& bundle : candidates) {
        if (matches(bundle, product)) return bundle;
    }
    return std::nullopt;
}

std::map<std::string, std::string> nrReadBundleInfo(const std::string& bundle) {
    const auto description = platform::bundleInfo(bundle);
    if (!description) return {};
    auto info = description->strings();
    info.try_emplace(kBundlePathKey, bundle);
    return info;
}

}  // namespace Mirti
