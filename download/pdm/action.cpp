#include "download/pdm/action.h"

#include "download/pdm/compressed_asset.h"
#include "download/pdm/pdm_log.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace kelvo::PackageDownloadManager {
namespace {

using IXELUtils::XMLParser;

constexpr PDMLog kLog("Action");

}  // namespace

bool ActionBase::initialize(const std::string& actionXml) {
    XMLParser xml;
    if (!xml.initWithXMLString(actionXml)) {
        kLog.warn("Could not initialize the action xml");
        return false;
    }
    std::string number;
    if (!xml.stringValueForXQuery("//action/sequence_no", number)) {
        kLog.warn("Sequence number could not be determined for action");
        return false;
    }
    sequenceNumber_ = StringUtils::UTF8ToInt(number);
    if (sequenceNumber_ == 0) {
        kLog.warn("Invalid sequence number specified for action");
        return false;
    }
    for (const XMLParser::Node node : xml.getNodesForXQuery("//action/action_data/data")) {
        XMLParser::Map entry = xml.getMapFromNode(node);
        if (entry.contains("key")) data_.emplace(entry["key"], entry["value"]);
    }
    return true;
}

ActionResult ExtractAction::execute(AssetBase& asset) {
    auto* compressed = dynamic_cast<CompressedAssetBase*>(&asset);
    return compressed ? compressed->extract(*this) : ActionResult::Failed;
}

std::unique_ptr<ActionBase> ActionFactory::create(const std::string& actionXml) {
    XMLParser xml;
    std::string name;
    if (!xml.initWithXMLString(actionXml) || !xml.stringValueForXQuery("//action/name", name)) return nullptr;
    if (name != "extract") {
        kUnnamedLog.error("The action name %s does not correspond to any action type", name);
        return nullptr;
    }
    auto action = std::make_unique<ExtractAction>();
    if (action->initialize(actionXml)) return action;
    kUnnamedLog.warn("The action initialization failed");
    return nullptr;
}

}  // namespace kelvo::PackageDownloadManager
