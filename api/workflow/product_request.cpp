#include "api/workflow/product_request.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "api/application/versions.h"
#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"
#include "util/files/file_utils.h"
#include "util/log/host_log.h"
#include "util/xml/xml_parser.h"

namespace {

namespace FileUtils = IXELUtils::FileUtils;

constexpr NB::HostLog kLog("NBTAVProductRequest");

template <class... Args>
void require(bool condition, ixel::LogFormat<Args...> problem, const Args&... args) {
    if (condition) return;
    throw NB::failure(kLog, NBTAV_ERROR_INVALID_ARGUMENT, problem, args...);
}

// Empty when there is no such element.
std::string elementAt(const IXELUtils::XMLParser& document, const std::string& query) {
    std::string xml;
    if (const auto node = document.getNodeForXQuery(query)) document.getXMLStringOfNode(node, xml);
    return xml;
}

constexpr std::array<std::string_view, 8> kProductElements = {
    "SapCode",     "SAPCode",      "ZarnexVersion", "ProductVersion",
    "BaseVersion", "BuildVersion", "EsdDirectory",  "Platform",
};

// A misspelled element would otherwise go unnoticed. So that a request full of them cannot flood the log,
// each name is named once, and only the first few.
class UnknownElements {
public:
    // Of the elements below `parent`, those that are neither in `known` nor `alsoKnown`.
    void warnOf(const IXELUtils::XMLParser& document, const std::string& parent,
                std::span<const std::string_view> known, std::string_view alsoKnown = {}) {
        for (const auto node : document.getNodesForXQuery(parent + "/*")) {
            std::string name;
            if (!document.getNodeTag(node, name) || name == alsoKnown ||
                std::ranges::count(known, name) > 0 || std::ranges::count(named_, name) > 0) {
                continue;
            }
            if (named_.size() == kMostNamed) {
                kLog.warn("The request holds more unknown elements, which are ignored");
                named_.emplace_back();
            }
            if (named_.size() > kMostNamed) return;
            kLog.warn("The element %s in %s of the request is unknown, and ignored", name, parent);
            named_.push_back(std::move(name));
        }
    }

private:
    static constexpr size_t kMostNamed = 20;
    std::vector<std::string> named_;
};

NBProductSpecifier specifierFrom(NBProperty::Map elements) {
    const auto either = [&](const char* name, const char* alternative) {
        return elements[name].empty() ? elements[alternative] : elements[name];
    };
    return {
        .sapCode = either("SapCode", "SAPCode"),
        .version = either("ZarnexVersion", "ProductVersion"),
        .baseVersion = elements["BaseVersion"],
        .buildVersion = elements["BuildVersion"],
        .esdDirectory = elements["EsdDirectory"],
        .platform = elements["Platform"],
    };
}

// How the messages speak of a product.
struct Role {
    const char* capitalized;
    const char* name;
};
constexpr Role kDriver{"Product", "product"};
constexpr Role kDependent{"Dependent Product", "dependent product"};

void checkIdentity(const NBProductSpecifier& product, Role role) {
    require(!product.sapCode.empty(), "%s sapCode is empty in product info XML", role.capitalized);
    require(product.version.empty() || product.baseVersion.empty(),
            "Both version and baseversion should not be specified in %s info XML", role.name);
    require(!product.version.empty() || !product.baseVersion.empty(),
            "At least one of version and baseversion should be specified in %s info XML", role.name);
}

// A name too long for any folder names none, which is the request's fault; any other failed look is the
// machine's, and fails the workflow with its cause.
bool isThere(const std::string& path) {
    const platform::Presence there = FileUtils::PathExists(path);
    return (there.isKnown() || there.fault() != ENAMETOOLONG) && NB::isThere(there, kLog, path);
}

void locateEsdDirectory(NBProductSpecifier& product, Role role) {
    if (product.esdDirectory.empty() || isThere(product.esdDirectory)) return;

    std::string besideHost;
    const bool found = FileUtils::GetDirectoryPath(FileUtils::PathType::HostApplicationFolder, besideHost) &&
                       FileUtils::AppendPath(besideHost, "Products") &&
                       FileUtils::AppendPath(besideHost, product.esdDirectory) && isThere(besideHost);
    require(found, "Specified EsdDirectory '%s' for %s does not exist", product.esdDirectory, role.name);
    product.esdDirectory = besideHost;
}

// As the records tell products apart: by code, version and processor family. A base version counts as the
// version that it names.
bool isSameProduct(const NBProductSpecifier& a, const NBProductSpecifier& b) {
    using DB = NB::NBTAVDBHelper;
    const auto version = [](const NBProductSpecifier& product) {
        return product.version.empty() ? product.baseVersion : product.version;
    };
    return a.sapCode == b.sapCode && NB::compareVersions(version(a), version(b)) == 0 &&
           DB::platformToProcessorFamilyEnum(a.platform) == DB::platformToProcessorFamilyEnum(b.platform);
}

}  // namespace

std::string_view NBProductRequest::checkedText(const char* request) {
    const std::string_view text(request, strnlen(request, kLongestRequest + 1));
    require(text.size() <= kLongestRequest, "The request is longer than %d bytes",
            static_cast<int>(kLongestRequest));
    return text;
}

void NBProductRequest::populateFromDriverXML(const std::string& xml) {
    require(xml.size() <= kLongestRequest, "The request is longer than %d bytes",
            static_cast<int>(kLongestRequest));
    IXELUtils::XMLParser document;
    // A text that does not parse cannot be cleaned of credentials, so it stays out of the log: only where it
    // went wrong is told.
    const bool parsed = document.initWithXMLString(xml);
    require(parsed, "Unable to parse driver XML at line %d, column %d", document.failedAt().line,
            document.failedAt().column);

    populateFromProductInfoXML(elementAt(document, "/DriverInfo/ProductInfo"));
    populateFromRequestKeyXML(elementAt(document, "/DriverInfo/RequestInfo"));
    UnknownElements().warnOf(document, "/DriverInfo",
                             std::array<std::string_view, 2>{"ProductInfo", "RequestInfo"});
}

void NBProductRequest::populateFromProductInfoXML(const std::string& xml) {
    if (xml.empty()) return;
    IXELUtils::XMLParser document;
    require(document.initWithXMLString(xml), "Unable to parse product info XML %s", xml);

    driver = specifierFrom(document.getMapFromNode(document.getNodeForXQuery("/ProductInfo")));
    for (const auto node : document.getNodesForXQuery("/ProductInfo/Dependencies/Dependency")) {
        dependencies.push_back(specifierFrom(document.getMapFromNode(node)));
    }
    UnknownElements unknown;
    unknown.warnOf(document, "/ProductInfo", kProductElements, "Dependencies");
    unknown.warnOf(document, "/ProductInfo/Dependencies", {}, "Dependency");
    unknown.warnOf(document, "/ProductInfo/Dependencies/Dependency", kProductElements);
}

void NBProductRequest::populateFromRequestKeyXML(const std::string& xml) {
    if (xml.empty()) return;
    IXELUtils::XMLParser document;
    const bool parsed = document.initWithXMLString(xml);
    require(parsed, "Unable to parse request info XML at line %d, column %d", document.failedAt().line,
            document.failedAt().column);

    for (const auto& [name, value] : document.getMapFromNode(document.getNodeForXQuery("/*"))) {
        properties[name] = value;
    }
}

void NBProductRequest::sanitizeProductRequest() {
    checkIdentity(driver, kDriver);
    require(!driver.platform.empty(), "Platform should be specified in product info XML");
    locateEsdDirectory(driver, kDriver);
    for (NBProductSpecifier& dependency : dependencies) {
        checkIdentity(dependency, kDependent);
        locateEsdDirectory(dependency, kDependent);
        // Its record would name the product as needed by itself, and so keep it from being uninstalled.
        require(!isSameProduct(dependency, driver),
                "Dependent product %s %s is the product itself in product info XML", dependency.sapCode,
                dependency.version + dependency.baseVersion);
    }
}

void NBProductRequest::sanitizeForUpdateProduct() {
    sanitizeProductRequest();
    require(!driver.version.empty(),
            "Product version is empty in product info XML. It should be provided for update mode");
}

void NBProductRequest::sanitizeForDownloadProduct() {
    sanitizeProductRequest();
    require(!driver.esdDirectory.empty(),
            "ESD directory must be specified for driver product in download mode");
    require(driver.baseVersion.empty(),
            "Base Version should not be specified for driver product in download mode");
    for (const NBProductSpecifier& dependency : dependencies) {
        require(!dependency.esdDirectory.empty(),
                "ESD directory must be specified for dependent product in download mode");
        require(dependency.esdDirectory != driver.esdDirectory,
                "ESD directory must be different for driver product and dependent product in download mode");
        require(dependency.baseVersion.empty(),
                "Base Version should not be specified for dependent product in download mode");
    }
}

void NBProductRequest::sanitizeForUninstallProduct() {
    sanitizeProductRequest();
    require(dependencies.empty(),
            "Dependent products should not be specified in driver XML during uninstall");
    require(driver.esdDirectory.empty(),
            "ESD directory should not be specified in driver XML during uninstall");
}

void NBProductRequest::sanitizeForRepairProduct() {
    require(dependencies.empty(), "Dependent products should not be specified in driver XML during repair");
    checkIdentity(driver, kDriver);
}

void NBProductRequest::sanitizeForLaunchProduct() {
    checkIdentity(driver, kDriver);
}
