// Application.json, from its text to a product that is judged fit to install.

#include <json/value.h>

#include "engine/model/json_utils.h"
#include "engine/model/product.h"
#include "fuzzer.h"

namespace {

// The least that a product asks of its owner. The start time is taken once, at construction, so
// repeated calls of `began` agree.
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

// ".." counts only as the whole name: "a..b" passes, while "../a" fails for its slash.
bool isOneComponent(const std::string& name) {
    return name.find('/') == name.npos && name.find('\0') == name.npos && name != "..";
}

}  // namespace

void fuzz::run(std::string_view input) {
    Json::Value document;
    if (!JSONUtils::parse(input, document)) return;

    // Declared before the product that is built on it, and so destroyed after it.
    const Owner owner;
    NB::NBTAVProduct product(owner);
    product.populateFromJson(document);
    product.getExpandedProperty("INSTALLDIR");
    // XML that the product has written itself must be accepted when it is read back.
    if (std::string xml; product.getCPInfoAsXML(xml)) require(product.parseAndSetCPInfoFromXML(xml));
    if (!product.sanitizeForInstall()) return;

    // These name folders and stored files.
    require(isOneComponent(product.getAPPGUID()));
    for (const auto& package : product.packages) {
        require(isOneComponent(package->name()) && isOneComponent(package->version()));
        // The added slashes let one search find ".." at the start, in the middle or at the end:
        // "a/.." becomes "/a/../" and is caught, "a..b" is not.
        require(("/" + package->payloadFolderName() + "/").find("/../") == std::string::npos);
        package->extractSize();
    }
}
