#include "download/pdm/compressed_asset.h"

#include <tuple>

#include "download/pdm/pdm_log.h"
#include "platform/file_tree.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"
#include "util/zip/unzip_handler.h"

namespace kelvo::PackageDownloadManager {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

constexpr PDMLog kLog("CompressedAssetBase");
constexpr PDMLog kZipLog("ZIPAsset");
constexpr int kUnzipAttempts = 3;

}  // namespace

bool CompressedAssetBase::cleanDownloadedAssetFile() const {
    if (FileUtils::DeleteFileAtPath(getAssetLocalPath())) return true;
    kLog.warn("Unable to delete the downloaded File at %s.", getAssetLocalPath());
    return false;
}

bool CompressedAssetBase::cleanExtractedAsset() const {
    if (FileUtils::DeleteDirectoryAtPath(getExtractionFolder(), /*recursive=*/false, nullptr,
                                         /*logSuccess=*/true)) {
        return true;
    }
    kLog.warn("Unable to delete the extracted asset at %s.", getExtractionFolder());
    return false;
}

bool CompressedAssetBase::cleanAllAssetFiles() const {
    const bool fileCleaned = cleanDownloadedAssetFile();
    return cleanExtractedAsset() && fileCleaned;
}

ActionResult ZIPAsset::extract(const ActionBase& /*action*/) {
    if (unZipWithRetry(kUnzipAttempts)) return ActionResult::Done;
    kZipLog.warn("Error in creating the process for extraction.");
    return ActionResult::Failed;
}

bool ZIPAsset::unZipWithRetry(int attempts) const {
    UnzipHandler handler;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (handler.unzip(getAssetLocalPath().c_str(), getExtractionFolder().c_str())) return true;
    }
    kZipLog.warn("Error in unZip even after %d attempts. Source Package to unzip was: %s", attempts,
                 getAssetLocalPath());
    return false;
}

DMGAsset::~DMGAsset() {
    for (const std::string& location : mountLocations_) {
        if (!FileUtils::UnmountDmgAtPath(location))
            kLog.warn("Unable to detach the disk image at %s.", location);
    }
}

ActionResult DMGAsset::extract(const ActionBase& /*action*/) {
    std::string mountPoint;
    std::string location;
    bool attachedByThisCall = false;
    const bool attached =
        FileUtils::GetDirectoryPath(FileUtils::PathType::Temporary, mountPoint) &&
        FileUtils::AppendPath(mountPoint, StringUtils::GUIDString()) &&
        FileUtils::MountDmgAtPath(getAssetLocalPath(), mountPoint, location, attachedByThisCall);
    // An image that was attached already is somebody else's, to read and to detach.
    if (!attached || !attachedByThisCall) return ActionResult::Failed;

    mountLocations_.push_back(location);
    const bool copied =
        UtilCopySourceFolderToDestinationFolder(location, getExtractionFolder(), /*keepExisting=*/false);
    return copied ? ActionResult::Done : ActionResult::Failed;
}

bool UtilCopySourceFolderToDestinationFolder(const std::string& source, const std::string& destination,
                                             bool keepExisting) {
    if (!platform::isFolder(source).isPresent()) return false;
    const platform::Presence existing = platform::isFolder(destination);
    if (!existing.isKnown()) return false;
    if (existing.isPresent()) {
        if (keepExisting) return false;
        // A folder that stays fails the copy that follows, which never replaces one.
        std::ignore = FileUtils::DeleteDirectoryAtPath(destination, /*recursive=*/false);
    }
    return FileUtils::CopyFileFromSourceToDestination(source, destination, /*overwrite=*/false);
}

}  // namespace kelvo::PackageDownloadManager
