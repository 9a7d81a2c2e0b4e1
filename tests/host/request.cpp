/*
 * Builds a driver XML from a product, its dependencies and its properties. The element helpers
 * return nothing for empty content, so neither an unset field nor an empty list leaves a tag.
 * `with` and `needing` change a copy, so calls can be chained and a shared request stays as it
 * was.
 */
#include "tests/host/request.h"

namespace test {
namespace {

std::string element(const std::string& name, const std::string& content) {
    return content.empty() ? "" : "<" + name + ">" + content + "</" + name + ">";
}

std::string textElement(const std::string& name, const std::string& text) {
    // CDATA lets "&" and "<" stand as they are; the text must not contain "]]>", which ends it.
    // Emptiness is tested before wrapping, since the wrapped text is never empty.
    return text.empty() ? "" : element(name, "<![CDATA[" + text + "]]>");
}

std::string fieldsOf(const Request::Product& product) {
    return textElement("SapCode", product.code) + textElement("ZarnexVersion", product.version) +
           textElement("BaseVersion", product.baseVersion) + textElement("Platform", product.platform) +
           textElement("EsdDirectory", product.esdDirectory);
}

}  // namespace

Request Request::with(const std::string& property, const std::string& value) const {
    Request copy = *this;
    copy.properties[property] = value;
    return copy;
}

Request Request::needing(const Request& dependency) const {
    Request copy = *this;
    // Takes only the product: the dependency's own dependencies and properties are left behind.
    copy.dependencies.push_back(dependency.product);
    return copy;
}

std::string Request::xml() const {
    std::string dependencyList;
    for (const Product& dependency : dependencies) {
        dependencyList += element("Dependency", fieldsOf(dependency));
    }
    std::string propertyList;
    // The map yields the properties sorted by name, whatever the order in which they were added.
    for (const auto& [name, value] : properties) {
        propertyList += textElement(name, value);
    }
    return "<DriverInfo>" +
           element("ProductInfo", fieldsOf(product) + element("Dependencies", dependencyList)) +
           element("RequestInfo", propertyList) + "</DriverInfo>";
}

Request byVersion(const SampleProduct& product) {
    return {{.code = product.code, .version = product.version, .platform = product.platform}};
}

// `version` stays empty, so the XML has a BaseVersion and no ZarnexVersion.
Request byBaseVersion(const SampleProduct& product) {
    return {{.code = product.code, .baseVersion = product.baseVersion, .platform = product.platform}};
}

}  // namespace test
