#include "api/workflow/service_addresses.h"

#include <cstdlib>

#include "api/workflow/workflow_log.h"
#include "engine/core/disk_answers.h"
#include "engine/download/app_manifest_downloader.h"
#include "nbtav/public_key.h"
#include "platform/io.h"
#include "util/crypto/crypt_utils.h"
#include "util/files/file_utils.h"
#include "util/xml/xml_parser.h"

namespace {

namespace FileUtils = IXELUtils::FileUtils;
namespace CryptUtils = IXELUtils::CryptUtils;
using IXELUtils::XMLParser;

struct Override {
    std::string_view appId;
    std::string ServiceAddresses::*address;
};
constexpr Override kOverrides[] = {
    {"GLTValidation", &ServiceAddresses::tuvorValidationURL},
    {"GLTPackages", &ServiceAddresses::tuvorPackageServiceURL},
    {"CDNProducts", &ServiceAddresses::tuvorCDNURL},
};

// A desktop client's configuration takes a few kilobytes; a larger file is not read.
constexpr size_t kMaxConfigurationSize = 1 << 20;

// Empty when the folder cannot be found.
std::string pathIn(FileUtils::PathType folder, const std::string& name) {
    std::string path;
    if (FileUtils::GetDirectoryPath(folder, path)) FileUtils::AppendPath(path, name);
    return path;
}

std::string addressFrom(std::map<std::string, std::string> parts) {
    std::string address = parts["Domain"];
    if (!parts["Port"].empty()) address += ":" + parts["Port"];
    if (!parts["URL"].empty()) address += "/" + parts["URL"];
    return address;
}

void parseUpdaterRedirection(ServiceAddresses& addresses) {
    const std::string path = pathIn(FileUtils::PathType::Kelvo, "KEMUpdater/1.0/KelvoUpdater.overrides");
    if (!isThere(FileUtils::PathExists(path), kWorkflowLog, path)) {
        kWorkflowLog.debug("Updater Redirection file not found at path %s", path);
        return;
    }
    XMLParser document;
    if (!document.initWithXMLPath(path)) {
        kWorkflowLog.debug("Failed to parser xml %s", path);
        return;
    }
    for (const auto node : document.getNodesForXQuery("/Overrides/Application")) {
        const std::string appId = document.getAttrsMapOfNode(node)["appID"];
        for (const Override& known : kOverrides) {
            if (known.appId == appId) addresses.*known.address = addressFrom(document.getMapFromNode(node));
        }
    }
}

// `configuration` is empty when the file could not be read.
bool isSignedByMaker(const std::string& configuration, const std::string& signaturePath) {
    XMLParser signature;
    if (!signature.initWithXMLPath(signaturePath)) {
        kWorkflowLog.warn("Could not initialize Q7Config sig file as XML data");
        return false;
    }
    CryptUtils::CryptData record{.modulus = N, .publicExponent = E};
    std::string size;
    signature.stringValueForXQuery("/Signature/FileSize", size);
    signature.stringValueForXQuery("/Signature/CheckSum", record.signature);
    record.dataSize = strtoull(size.c_str(), nullptr, 0);

    const IXELUtils::CryptStatus status = CryptUtils::CheckContentsSignature(record, configuration);
    if (status == IXELUtils::CryptStatus::Success) return true;
    kWorkflowLog.warn("Signature validation failed for Q7Config file! YCR Return status : %lu",
                      static_cast<unsigned long>(status));
    return false;
}

// The file is read once, so that what is parsed is what was verified.
void parseDesktopClientRedirection(ServiceAddresses& addresses) {
    const std::string path = pathIn(FileUtils::PathType::DesktopClient, "Q7Config.xml");
    const std::string signaturePath = pathIn(FileUtils::PathType::DesktopClient, "Q7Config.sig");
    if (!isThere(FileUtils::PathExists(path), kWorkflowLog, path) ||
        !isThere(FileUtils::PathExists(signaturePath), kWorkflowLog, signaturePath)) {
        kWorkflowLog.debug("Redirection file not found at location %s", path);
        return;
    }
    std::string configuration = platform::readRegularFile(path, kMaxConfigurationSize + 1).value_or("");
    if (configuration.size() > kMaxConfigurationSize) configuration.clear();
    if (!isSignedByMaker(configuration, signaturePath)) return;

    XMLParser document;
    if (!document.initWithXMLFileContents(configuration)) {
        kWorkflowLog.warn("Could not initialize Q7Config xml");
        return;
    }
    const auto settings =
        document.getNodesForXQuery("/Q7Config/config/namespace[@name='wupc.panel.apps']/property");
    if (settings.empty()) kWorkflowLog.warn("No apps property node found in Q7Config xml");
    for (const auto node : settings) {
        if (document.getAttrsMapOfNode(node)["name"] != "packageServiceURL") continue;
        addresses.packageServiceURL.clear();
        document.getNodeXMLString(node, addresses.packageServiceURL);
    }
}

}  // namespace

void ServiceAddresses::parseRedirectionToGetURL() {
    packageServiceURL = NB::defaultPackageServiceURL();
    parseUpdaterRedirection(*this);
    parseDesktopClientRedirection(*this);
}
