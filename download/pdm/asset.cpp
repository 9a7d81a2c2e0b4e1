#include "download/pdm/asset.h"

#include "download/pdm/pdm_log.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace kelvo::PackageDownloadManager {
namespace {

using IXELUtils::XMLParser;

constexpr PDMLog kLog("Asset");

}  // namespace

bool AssetBase::initialize(const std::string& assetXml) {
    XMLParser xml;
    if (!xml.initWithXMLString(assetXml)) {
        kLog.warn("Could not initialize the asset xml.");
        return false;
    }
    return readAddresses(xml) && readNumbers(xml) && readActions(xml);
}

bool AssetBase::readAddresses(const XMLParser& xml) {
    const auto read = [&](const char* relative, const char* absolute, std::string& address) {
        if (!xml.stringValueForXQuery(relative, address)) return xml.stringValueForXQuery(absolute, address);
        address.insert(0, cdnPath_);
        return true;
    };
    if (!read("//asset/validation_data_rel_url", "//asset/validation_data", validationDataPath_)) {
        kLog.warn("Neither relative nor absolute Validation data not found for asset.");
        return false;
    }
    if (!read("//asset/asset_rel_path", "//asset/asset_path", assetPath_)) {
        kLog.warn("Neither relative nor absolute Asset path not found for asset.");
        return false;
    }
    return true;
}

bool AssetBase::readNumbers(const XMLParser& xml) {
    std::string text;
    if (!xml.stringValueForXQuery("//asset/sequence_no", text)) {
        kLog.warn("Sequence number is not found or is invalid");
        return false;
    }
    sequenceNumber_ = StringUtils::UTF8ToInt(text);
    if (sequenceNumber_ == 0) {
        kLog.warn("Sequence number (%s) is invalid", text);
        return false;
    }
    if (!xml.stringValueForXQuery("//asset/asset_size", text)) {
        kLog.warn("Asset size not specified for asset");
        return false;
    }
    const long size = StringUtils::UTF8ToLong(text);
    if (size <= 0) {
        kLog.warn("Specified asset size (%s) is invalid", text);
        return false;
    }
    size_ = size;
    return true;
}

bool AssetBase::readActions(const XMLParser& xml) {
    for (const XMLParser::Node node : xml.getNodesForXQuery("//asset/actions/action")) {
        std::string actionXml;
        xml.getXMLStringOfNode(node, actionXml);
        std::unique_ptr<ActionBase> action = ActionFactory::create(actionXml);
        if (!action) {
            kLog.warn("Actions specified for asset are invalid");
            clearActionData();
            return false;
        }
        const uint32_t number = action->getSequenceNumber();
        actions_[number] = std::move(action);
    }
    return true;
}

void AssetBase::setAssetRequiredPaths(const std::string& localPath, const std::string& extractionFolder) {
    localPath_ = localPath;
    extractionFolder_ = extractionFolder;
}

ActionResult AssetBase::executeActions(ActionType& type, long& exitCode) {
    for (auto next = actions_.upper_bound(lastDoneAction_); next != actions_.end(); ++next) {
        const auto& [number, action] = *next;
        const ActionResult result = action->execute(*this);
        type = action->getActionType();
        if (result == ActionResult::Unfinished) return result;

        exitCode = action->getExitCode();
        if (result == ActionResult::Failed) {
            lastDoneAction_ = 0;
            return result;
        }
        lastDoneAction_ = number;
    }
    return ActionResult::Done;
}

void AssetBase::clearActionData() {
    actions_.clear();
    lastDoneAction_ = 0;
}

}  // namespace kelvo::PackageDownloadManager
