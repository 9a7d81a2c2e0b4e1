#pragma once

#include <string>
#include <vector>

#include "download/pdm/asset.h"

namespace kelvo::PackageDownloadManager {

class CompressedAssetBase : public AssetBase {
public:
    // Puts the contents of the local file into the extraction folder. `action` is the one that asks, with its
    // data; a zip archive and a disk image need none of it.
    virtual ActionResult extract(const ActionBase& action) = 0;

    bool cleanDownloadedAssetFile() const;

    // The extraction folder is the caller's: it is removed only if it is empty.
    bool cleanExtractedAsset() const;

    // Both, even if the first fails.
    bool cleanAllAssetFiles() const;
};

class ZIPAsset final : public CompressedAssetBase {
public:
    ActionResult extract(const ActionBase& action) override;

private:
    bool unZipWithRetry(int attempts) const;
};

// Its extraction folder must be empty or missing.
class DMGAsset final : public CompressedAssetBase {
public:
    // Detaches whatever `extract` attached, whether or not the copy succeeded.
    ~DMGAsset() override;

    ActionResult extract(const ActionBase& action) override;

private:
    std::vector<std::string> mountLocations_;
};

// Copies a folder to where there is nothing yet or, unless `keepExisting`, only an empty folder.
bool UtilCopySourceFolderToDestinationFolder(const std::string& source, const std::string& destination,
                                             bool keepExisting);

}  // namespace kelvo::PackageDownloadManager
