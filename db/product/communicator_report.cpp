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

// The parser refuses what XML cannot hold, which leaves that one value out.
void addMetaValues(XMLParser& document, const MetaValues& values, XMLParser::Node parent) {
    for (const auto& [key, value] : values) {
        document.addChildToNode(key, value, parent);
    }
}

bool addProductElement(XMLParser& document, const VersionedName& name, const ReportedProduct& product,
                       XMLParser::Node root) {
    XMLParser::Node info{};
    if (!document.addChildToNode("ProductInfo", "", root, info) ||
        !document.addChildToNode("SAPCode", name.first, info) ||
        !document.addChildToNode("version", name.second, info)) {
        return false;
    }
    addMetaValues(document, product.meta, info);

    XMLParser::Node packages{};
    if (!document.addChildToNode("Packages", "", info, packages)) return false;
    for (const auto& [packageName, meta] : product.packages) {
        XMLParser::Node package{};
        if (!document.addChildToNode("Package", "", packages, package) ||
            !document.addChildToNode("PackageName", packageName.first, package) ||
            !document.addChildToNode("PackageVersion", packageName.second, package)) {
            return false;
        }
        addMetaValues(document, meta, package);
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
        if (!addProductElement(document, name, product, root)) return false;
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
