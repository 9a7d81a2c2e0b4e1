#include "engine/model/package.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

#include "engine/core/utilities.h"
#include "engine/model/json_utils.h"
#include "engine/model/product.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

// Numbers the packages that bring no sequence number, across all products.
std::atomic<int> checkedPackages = 0;

uint64_t sizeFrom(const std::string& text) {
    return static_cast<uint64_t>(std::max(StringUtils::NativeStringToLong(text), 0LL));
}

int sequenceNumberOf(const NBTAVPackage& package) {
    return StringUtils::NativeStringToInt(package.getProperty("InstallSequenceNumber"));
}

}  // namespace

NBTAVPackage::NBTAVPackage(NBTAVProduct& parent) : parent_(parent) {
    setIgnoreCase(true);
}

void NBTAVPackage::populateFromJson(const Json::Value& element) {
    mergeProperties(JSONUtils::scalarsOf(element));
    if (getProperty("Type").empty()) setProperty("Type", "noncore");

    for (const Json::Value& feature : JSONUtils::getArrayFromPath(element, "Features.Feature")) {
        if (const std::string name = JSONUtils::scalarsOf(feature)["Name"]; !name.empty()) {
            features.insert(name);
        }
    }
}

bool NBTAVPackage::sanitizeForInstall() {
    if (name().empty()) return false;
    if (version().empty()) setProperty("PackageVersion", parent_.getProperty("ZarnexVersion"));
    if (downloadSize() == 0) return false;

    const bool staysInItsFolders = IsSafeFileName(name()) && IsSafeFileName(version()) &&
                                   IsSafeFileName(kovaCode()) &&
                                   IsSafeRelativePath(getProperty("AliasPackageName"));
    if (!staysInItsFolders) return false;

    if (getProperty("ProcessorFamily").empty()) {
        setProperty("ProcessorFamily", parent_.is64Bit() ? "64-bit" : "32-bit");
    }
    const int runningNumber = ++checkedPackages;
    if (sequenceNumberOf(*this) == 0) setProperty("InstallSequenceNumber", std::to_string(runningNumber));
    return true;
}

PackageKey NBTAVPackage::key() const {
    return {parent_.key(), name(), version()};
}

const std::string& NBTAVPackage::getAPPGUID() const {
    return parent_.getAPPGUID();
}

uint64_t NBTAVPackage::downloadSize() const {
    return sizeFrom(getProperty("DownloadSize"));
}

uint64_t NBTAVPackage::extractSize() const {
    return sizeFrom(getProperty("ExtractSize"));
}

const std::string& NBTAVPackage::payloadFolderName() const {
    const std::string& alias = getProperty("AliasPackageName");
    return alias.empty() ? name() : alias;
}

std::string NBTAVPackage::getPackageString() const {
    return "(Name: " + name() + " Version: " + version() + ")";
}

bool NBTAVPackage::sortBySequenceNumberIncreasing(const NBTAVPackage& a, const NBTAVPackage& b) {
    return sequenceNumberOf(a) < sequenceNumberOf(b);
}

bool NBTAVPackage::sortBySequenceNumberDecreasing(const NBTAVPackage& a, const NBTAVPackage& b) {
    return sequenceNumberOf(a) > sequenceNumberOf(b);
}

void NBTAVPackage::addFile(const std::string& path, bool isFolder) {
    extractedFiles.insert(
        {.flags = FlagSet<AssetFlag>().with(AssetFlag::Directory, isFolder), .target = path});
}

void NBTAVPackage::removeTAVXFileFromList() {
    extractedFiles.erase({.target = packageXmlInFolder});
}

void NBTAVPackage::removeWorkFolders() {
    DeleteFolderIfPresent(std::exchange(downloadFolder, {}));
    extractFolder.clear();
    // A work folder that stays is swept with the abandoned ones at the next run.
    std::ignore = platform::removePrivateFolder(extractedFolder);
}

}  // namespace NB
