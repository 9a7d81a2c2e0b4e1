#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "download/pdm/action.h"

namespace IXELUtils {
class XMLParser;
}

namespace kelvo::PackageDownloadManager {

// What a manifest's `asset` element says: where a file and its validation data lie, how large the file is,
// and what to do with it once it is on disk.
class AssetBase {
public:
    virtual ~AssetBase() = default;

    // The base of the element's relative paths, joined with no "/" added. Set it before `initialize`.
    void setCdnPath(const std::string& path) { cdnPath_ = path; }
    bool initialize(const std::string& assetXml);

    void setAssetRequiredPaths(const std::string& localPath, const std::string& extractionFolder);

    // Runs the actions that are left, by ascending sequence number. After `Unfinished` the next call repeats
    // that action; after `Failed` it begins again with the first. `type` and `exitCode` describe the last
    // action that ran, the code only once it has ended.
    ActionResult executeActions(ActionType& type, long& exitCode);
    void clearActionData();

    uint32_t getSequenceNumber() const { return sequenceNumber_; }
    uint64_t getAssetSize() const { return size_; }
    const std::string& getAssetPath() const { return assetPath_; }
    const std::string& getValidationDataPath() const { return validationDataPath_; }
    const std::string& getAssetLocalPath() const { return localPath_; }
    const std::string& getExtractionFolder() const { return extractionFolder_; }

protected:
    AssetBase() = default;

private:
    bool readAddresses(const IXELUtils::XMLParser& xml);
    bool readNumbers(const IXELUtils::XMLParser& xml);
    bool readActions(const IXELUtils::XMLParser& xml);

    uint32_t sequenceNumber_ = 0;
    uint64_t size_ = 0;
    std::string cdnPath_;
    std::string assetPath_;
    std::string validationDataPath_;
    std::string localPath_;
    std::string extractionFolder_;

    std::map<uint32_t, std::unique_ptr<ActionBase>> actions_;
    uint32_t lastDoneAction_ = 0;  // No action has the number 0.
};

// Downloaded and verified, but never extracted.
class BinaryAsset final : public AssetBase {};

}  // namespace kelvo::PackageDownloadManager
