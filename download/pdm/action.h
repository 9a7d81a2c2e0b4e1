#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kelvo::PackageDownloadManager {

class AssetBase;

enum class ActionType : int { None = 0, Extract = 1 };

enum class ActionResult : int {
    Done = 0,
    Unfinished = 1,  // To be run again.
    Failed = 2,
};

// A step that is run on an asset once that is on disk and verified.
class ActionBase {
public:
    // Equal keys keep the order of the manifest.
    using Data = std::multimap<std::string, std::string>;

    virtual ~ActionBase() = default;

    // Reads a manifest's `action` element.
    bool initialize(const std::string& actionXml);

    virtual ActionResult execute(AssetBase& asset) = 0;
    virtual ActionType getActionType() const = 0;
    virtual long getExitCode() const { return 0; }

    uint32_t getSequenceNumber() const { return sequenceNumber_; }
    const Data& getActionData() const { return data_; }

private:
    uint32_t sequenceNumber_ = 0;
    Data data_;
};

// Has a compressed asset unpack itself, and fails for any other.
class ExtractAction final : public ActionBase {
public:
    ActionResult execute(AssetBase& asset) override;
    ActionType getActionType() const override { return ActionType::Extract; }
};

namespace ActionFactory {

// The action that an `action` element describes, or null.
std::unique_ptr<ActionBase> create(const std::string& actionXml);

}  // namespace ActionFactory
}  // namespace kelvo::PackageDownloadManager
