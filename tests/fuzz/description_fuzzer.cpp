// Application.json, from its text to a product that is judged fit to install.

#include <json/value.h>

#include "engine/core/exceptions.h"
#include "engine/model/json_pruning.h"
#include "engine/model/json_utils.h"
#include "engine/model/product.h"
#include "fuzzer.h"

namespace {

class Owner final : public NB::ProductOwner {
public:
    const std::string& sapCode() const override { return sapCode_; }
    const std::string& version() const override { return version_; }
    NB::NBWorkflowType workflowType() const override { return {}; }
    std::chrono::system_clock::time_point began() const override { return began_; }
    const NB::SharedProperties& properties() const override { return properties_; }
    void removeUnusedInstallDirectory() const override {}

private:
    std::string sapCode_ = "CODE";
    std::string version_ = "1.0";
    NB::SharedProperties properties_;
    std::chrono::system_clock::time_point began_ = std::chrono::system_clock::now();
};

bool isOneComponent(const std::string& name) {
    return name.find('/') == name.npos && name.find('\0') == name.npos && name != "..";
}

// What a product holds of its description, to compare.
std::vector<NBProperty::Map> contentOf(const NB::NBTAVProduct& product) {
    std::vector<NBProperty::Map> content = {product.getAllProperties(), {}};
    for (const std::string& language : product.supportedLanguages) {
        content.back()[language];
    }
    for (const auto& package : product.packages) {
        content.push_back(package->getAllProperties());
    }
    for (const NB::ConflictingProcessInfo& process : product.conflictingProcesses) {
        content.push_back({{process.RegularExpression, process.ParentRegularExpression}});
    }
    return content;
}

}  // namespace

void fuzz::run(std::string_view input) {
    Json::Value document;
    Json::Value read;
    const bool parsed = JSONUtils::parse(input, document);
    // What is read of a description is the same, and so is the verdict on it, however little is kept.
    require(JSONUtils::parseReading(input, NB::NBTAVProduct::describedShape(), read) == parsed);
    if (!parsed) return;

    const Owner owner;
    NB::NBTAVProduct product(owner);
    NB::NBTAVProduct fromRead(owner);
    try {
        fromRead.populateFromJson(read);
    } catch (const NB::CException&) {
    }
    try {
        product.populateFromJson(document);
    } catch (const NB::CException&) {
        return;  // a description past a bound, which says so
    }
    require(contentOf(product) == contentOf(fromRead));
    product.getExpandedProperty("INSTALLDIR");
    if (std::string xml; product.getCPInfoAsXML(xml)) require(product.parseAndSetCPInfoFromXML(xml));
    if (!product.sanitizeForInstall()) return;

    // These name folders and stored files.
    require(isOneComponent(product.getAPPGUID()));
    for (const auto& package : product.packages) {
        require(isOneComponent(package->name()) && isOneComponent(package->version()));
        require(("/" + package->payloadFolderName() + "/").find("/../") == std::string::npos);
        package->extractSize();
    }
}
