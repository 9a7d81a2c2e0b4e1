#include <map>
#include <utility>

#include "db/product/communicator.h"
#include "util/xml/xml_parser.h"

namespace TAVWrapper {
namespace {

using IXELUtils::XMLParser;

// A SAP code or package name, and its version.
using VersionedName = std::pair<std::string, std::string>;
using MetaValues = std::vector<std::pair<std::string, std::string>>;

struct ReportedProduct {
    MetaValues meta;
    std::map<VersionedName, MetaValues> packages;
};
using ReportedProducts = std::map<VersionedName, ReportedProduct>;

// Only the package rows make entries: values of anything else are dropped.
ReportedProducts collect(const ResultSet& packages, const ResultSet& productMeta,
                         const ResultSet& packageMeta) {
    ReportedProducts products;
    for (const ResultSet::Record& row : packages.records()) {
        products[{row[0], row[1]}].packages.try_emplace({row[2], row[3]});
    }
    for (const ResultSet::Record& row : productMeta.records()) {
        const auto product = products.find({row[0], row[1]});
        if (product != products.end()) product->second.meta.emplace_back(row[2], row[3]);
    }
    for (const ResultSet::Record& row : packageMeta.records()) {
        const auto product = products.find({row[0], row[1]});
        if (product == products.end()) continue;
        const auto package = product->second.packages.find({row[2], row[3]});
        if (package != product->second.packages.end()) package->second.emplace_back(row[4], row[5]);
    }
    return products;
}

// The parser refuses what XML cannot hold (control characters, bytes that are not UTF-8). Such a text leaves
// out the one value, or the one product or package that it names, and the rest is reported.
void addMetaValues(XMLParser& document, const MetaValues& values, XMLParser::Node parent,
                   const SessionLog& log) {
    for (const auto& [key, value] : values) {
        if (!document.addChildToNode(key, value, parent)) {
            log.warn("The report leaves out the value of '%s', which XML cannot hold", key);
        }
    }
}

// An element that holds a name and a version, and what the log calls it.
struct NamedElement {
    const char* tag;
    const char* nameTag;
    const char* versionTag;
    const char* subject;
};

constexpr NamedElement kProductElement{"ProductInfo", "SAPCode", "version", "product"};
constexpr NamedElement kPackageElement{"Package", "PackageName", "PackageVersion", "package"};

// Null, and nothing added, where the name or the version cannot be held.
XMLParser::Node addNamed(XMLParser& document, const NamedElement& element, const VersionedName& name,
                         XMLParser::Node parent, const SessionLog& log) {
    XMLParser::Node node{};
    if (document.addChildToNode(element.tag, "", parent, node) &&
        document.addChildToNode(element.nameTag, name.first, node) &&
        document.addChildToNode(element.versionTag, name.second, node)) {
        return node;
    }
    if (node) document.deleteNode(node);
    log.warn("The report leaves out the %s '%s', version '%s', which XML cannot hold", element.subject,
             name.first, name.second);
    return nullptr;
}

bool addProductElement(XMLParser& document, const VersionedName& name, const ReportedProduct& product,
                       XMLParser::Node root, const SessionLog& log) {
    const XMLParser::Node info = addNamed(document, kProductElement, name, root, log);
    if (!info) return true;
    addMetaValues(document, product.meta, info, log);

    XMLParser::Node packages{};
    if (!document.addChildToNode("Packages", "", info, packages)) return false;
    for (const auto& [packageName, meta] : product.packages) {
        const XMLParser::Node package = addNamed(document, kPackageElement, packageName, packages, log);
        if (package) addMetaValues(document, meta, package, log);
    }
    return true;
}

bool writeReport(const ReportedProducts& products, const SessionLog& log, std::string& xml) {
    XMLParser document;
    if (!document.initWithXMLString("<ProductsInfo></ProductsInfo>")) {
        log.error("Error Description : XML initWithXMLString failed");
        return false;
    }
    XMLParser::Node root{};
    if (!document.getRootNode(root)) {
        log.error("Error Description : XML is not initialized. Could not get root node");
        return false;
    }
    for (const auto& [name, product] : products) {
        if (!addProductElement(document, name, product, root, log)) return false;
    }
    return document.getXMLString(xml);
}

}  // namespace

TAVDBWrapperStatus TAVDBCommunicator::getProductInfo(const char* sapCode, const char* productVersion,
                                                     char** xmlOut) {
    if (!xmlOut) return kTAVDBInvalidArgument;

    const RowId filter{{sapCode, productVersion}};
    ResultSet productMeta({"SAPCode", "ProductVersion", "Key", "Value"});
    ResultSet packages({"SAPCode", "ProductVersion", "PackageName", "PackageVersion"});
    ResultSet packageMeta({"SAPCode", "ProductVersion", "PackageName", "PackageVersion", "Key", "Value"});
    TAVDBWrapperStatus status = select(schema::kProductMeta, filter, productMeta);
    if (!isFailure(status)) status = select(schema::kPackages, filter, packages);
    if (!isFailure(status)) status = select(schema::kPackageMeta, filter, packageMeta);
    if (isFailure(status)) return status;

    std::string xml;
    if (!writeReport(collect(packages, productMeta, packageMeta), log_, xml)) return kTAVDBReportFailed;
    *xmlOut = pool_.copyString(xml);
    return kTAVDBSuccess;
}

}  // namespace TAVWrapper
