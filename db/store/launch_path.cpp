// Finding a payload's executable. A source that cannot be read contributes nothing, and the next is asked.

#include <algorithm>
#include <array>
#include <cstdio>

#include "db/store/native_product.h"
#include "db/store/path_text.h"
#include "db/store/session.h"
#include "nbtav/lud_db.h"
#include "nbtav/media_db.h"
#include "nbtav/payload_db.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "util/text/string_utils.h"

namespace Mirti {
namespace {

constexpr int kApplicationDomain = 1;

struct ApplicationKeys : NativeProductInfo {
    std::string productCode;
};

struct Key {
    const char* name;
    std::string ApplicationKeys::*value;
};

// In the order in which a caller lists them.
constexpr std::array kKeys = {
    Key{"BundleIdentifier", &ApplicationKeys::bundleId},
    Key{"BundleVersion", &ApplicationKeys::bundleVersion},
    Key{"BundleExtension", &ApplicationKeys::bundleExtension},
    Key{"MSIProductCode", &ApplicationKeys::productCode},
};

std::string installFolderOf(const char* payloadID) {
    OwnSession payloads(pdbOpenSessionNoCreate, kMirtiOpenReadOnly);
    PdbLocationState state = kPdbLocationNone;
    const char* found = nullptr;
    pdbGetInstalledPayloadState(payloads.get(), payloadID, &state, &found);
    std::string folder = textOf(found);
    pdbCloseSession(payloads.release());
    return folder;
}

std::string recordedLaunchPath(const char* payloadID) {
    const std::string folder = installFolderOf(payloadID);
    if (folder.empty()) return {};

    const OwnSession media(mdbOpenSessionNoCreate, kMirtiOpenReadOnly);
    const char* description = nullptr;
    mdbGetPayloadData(media.get(), payloadID, kMainDomain, "PayloadInfo", &description);
    std::string path = pdbiExtractBetween(textOf(description), "<AppLaunch path=\"", "\"");
    pdbiReplaceAllNoCase(path, kInstallDirToken, folder);
    return path;
}

void readLudKeys(const char* payloadID, ApplicationKeys& keys) {
    // Whatever the open answers: the session is usable even if its cache could not be made.
    const OwnSession lud(ludOpenSessionNoCreate, /*readOnly=*/true);
    const auto read = [&](const char* subdomain, const char* key) {
        const char* value = nullptr;
        const MirtiStatus status = ludGetDomainData(lud.get(), kApplicationDomain, subdomain, key, &value);
        return status == kMirtiSuccess ? value : nullptr;
    };

    const char* otherSubdomain = read(payloadID, "TresklineCode");
    for (const Key& key : kKeys) {
        const char* value = read(payloadID, key.name);
        keys.*key.value = textOf(value ? value : read(otherSubdomain, key.name));
    }
}

void readDescriptionFile(const char* payloadID, ApplicationKeys& keys) {
    const auto files = mirtiFolderGetFiles(mirtiDbPath() + "/PCF");
    const auto file = std::ranges::find_if(
        files, [&](const std::string& path) { return path.find(payloadID) != path.npos; });
    if (file == files.end()) return;

    const std::string text = platform::readRegularFile(*file).value_or("");
    for (const Key& key : kKeys) {
        const std::string value =
            pdbiExtractBetween(text, "<Data key=\"" + std::string(key.name) + "\">", "<");
        if (!value.empty()) keys.*key.value = value;
    }
}

ApplicationKeys applicationKeysOf(const char* payloadID) {
    ApplicationKeys keys;
    readLudKeys(payloadID, keys);
    if (keys.bundleId.empty() || keys.productCode.empty()) readDescriptionFile(payloadID, keys);
    if (!keys.bundleId.empty()) return keys;

    const auto given = StringUtils::SplitStrings(payloadID, ",");
    for (size_t i = 0; i < std::min(given.size(), kKeys.size()); ++i) {
        keys.*kKeys[i].value = given[i];
    }
    return keys;
}

// The bundle itself if it has none.
std::string executableOf(const std::string& bundle) {
    std::string name = nrReadBundleInfo(bundle)["CFBundleExecutable"];
    if (name.empty()) {
        name = platform::nameOf(bundle);
        pdbiReplaceAllNoCase(name, ".app", "");
    }
    const std::string executable = bundle + "/Contents/MacOS/" + name;
    // A bundle whose executable cannot be examined is launched as the bundle, which then reports it.
    return mirtiFileExists(executable).isPresent() ? executable : bundle;
}

std::string launchPathOf(const char* payloadID) {
    if (std::string path = recordedLaunchPath(payloadID); !path.empty()) return path;
    const auto bundle = nrGetNative_InstallState(applicationKeysOf(payloadID));
    return bundle ? executableOf(*bundle) : std::string();
}

}  // namespace
}  // namespace Mirti

MirtiStatus pdbGetAppLaunchPath(const char* payloadID, char* buffer, unsigned* size) {
    if (!payloadID || !size) return kMirtiInvalidArgument;
    return Mirti::guarded([&] {
        const std::string path = Mirti::launchPathOf(payloadID);
        if (path.empty()) return kMirtiNotFound;
        if (buffer) std::snprintf(buffer, *size, "%s", path.c_str());
        *size = static_cast<unsigned>(path.size());
        return kMirtiSuccess;
    });
}
