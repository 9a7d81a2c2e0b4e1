#include "util/xml/xml_parser.h"

#include <algorithm>
#include <array>

#include "platform/file_copy.h"
#include "platform/handles.h"
#include "platform/io.h"

namespace IXELUtils {
namespace {

namespace xml = platform::xml;
using Encoding = xml::Tree::Encoding;

// Whether `text` begins with a character reference or with one of XML's own five entities.
bool startsWithReference(std::string_view text) {
    if (text.starts_with("&#")) {
        const size_t end = text.find_first_not_of("0123456789abcdefABCDEFx", 2);
        return end > 2 && end != text.npos && text[end] == ';';
    }
    return std::ranges::any_of(std::array{"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"},
                               [&](const char* entity) { return text.starts_with(entity); });
}

// The length of the leading comment or CDATA section, in which "&" means itself; else 1.
size_t verbatimLength(std::string_view text) {
    if (text.starts_with("<![CDATA[")) return text.find("]]>");
    if (text.starts_with("<!--")) return text.find("-->", 1);
    return 1;
}

std::string escapeBareAmpersands(std::string_view text) {
    std::string escaped;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, verbatimLength(text));
        escaped += piece == "&" && !startsWithReference(text) ? "&amp;" : piece;
        text.remove_prefix(piece.size());
    }
    return escaped;
}

void addEntryFor(xml::Node node, XMLParser::Map& map) {
    if (const auto name = xml::nameOf(node)) map.emplace(*name, xml::valueOf(node).value_or(""));
}

}  // namespace

bool XMLParser::initWithXMLPath(const std::string& path) {
    return readFile(path, nullptr);
}

bool XMLParser::initWithXMLPath(const std::string& path, const Harvest& harvest) {
    harvesting_ = true;
    const platform::ScopeGuard done([this] { harvesting_ = false; });
    return readFile(path, &harvest);
}

bool XMLParser::readFile(const std::string& path, const Harvest* harvest) {
    if (isInitialized()) {
        log_.warn("Error Description : XML is already initialized, trying to initilize again.");
        return false;
    }

    std::string error;
    int readError = 0;
    if (const auto bytes = platform::readRegularFile(path)) {
        if (parseFileContents(*bytes, error, harvest)) return true;
        log_.warn("Error in initWithXMLPath %s", path);
    } else {
        readError = errno;
        error = platform::errorText(readError);
        log_.warn("ERROR invalid xml file path. Could not read data from path %s", path);
    }
    log_.warn("Error Description %s", error);
    errno = readError;
    return false;
}

bool XMLParser::initWithXMLFileContents(const std::string& bytes) {
    if (isInitialized()) {
        log_.warn("Error Description : XML is already initialized, trying to initilize again.");
        return false;
    }
    std::string error;
    if (parseFileContents(bytes, error)) return true;
    log_.warn("Error Description %s", error);
    return false;
}

bool XMLParser::parseFileContents(const std::string& bytes, std::string& error, const Harvest* harvest) {
    return tree_.parse(bytes, Encoding::AsDeclared, error, nullptr, harvest) ||
           tree_.parse(escapeBareAmpersands(bytes), Encoding::AsDeclared, error, nullptr, harvest);
}

bool XMLParser::initWithXMLString(const std::string& xml) {
    if (isInitialized()) {
        log_.warn("Error Description : XML is already initialized, tring to initilize again.");
        return false;
    }
    std::string error;
    if (tree_.parse(xml, Encoding::Utf8, error, &failedAt_)) return true;
    log_.debug("Error in initWithXMLString, error description - %s", error);
    return false;
}

bool XMLParser::isInvalidAccess() const {
    if (!isInitialized()) log_.debug("XML Not initialized");
    return !isInitialized();
}

bool XMLParser::isUsable(Node node, ixel::LogFormat<> notInitialized, ixel::LogFormat<> nullNode) const {
    if ((isInitialized() || harvesting_) && node) return true;
    log_.debug(isInvalidAccess() ? notInitialized : nullNode);
    return false;
}

XMLParser::Node XMLParser::firstMatch(const char* operation, const std::string& query) const {
    if (isInvalidAccess()) {
        log_.debug("Error in %s for query - %s", operation, query);
        return nullptr;
    }
    std::string error;
    if (const auto nodes = tree_.select(query, error); nodes && !nodes->empty()) return nodes->front();
    log_.debug("Node count < 0 in %s for query - %s", operation, query);
    return nullptr;
}

bool XMLParser::nodeExistsXQuery(const std::string& query) const {
    return firstMatch("nodeExistsXQuery", query) != nullptr;
}

bool XMLParser::stringValueForXQuery(const std::string& query, std::string& value) const {
    Node node = firstMatch("stringValueForXQuery", query);
    if (!node) return false;
    auto text = xml::valueOf(node);
    if (!text) {
        log_.debug("Error is accessing property value in stringValueForXQuery for query - %s", query);
        return false;
    }
    value = std::move(*text);
    return true;
}

bool XMLParser::stringValueListForXQuery(const std::string& query, std::vector<std::string>& values,
                                         int* count) const {
    if (isInvalidAccess()) {
        log_.debug("Error in stringValueListForXQuery - %s", query);
        return false;
    }
    std::string error;
    const auto nodes = tree_.select(query, error);
    if (!nodes) {
        log_.warn("Node count < 0 in getNodeForXQuery for query - %s. or got error %s", query, error);
        return false;
    }

    const size_t before = values.size();
    for (int index = 0; index < std::ssize(*nodes); ++index) {
        if (auto text = xml::valueOf((*nodes)[index])) {
            values.push_back(std::move(*text));
        } else {
            log_.warn("stringValueListForXQuery - %s - NULL at %d", query, index);
        }
    }
    if (count) *count = static_cast<int>(values.size() - before);
    return true;
}

XMLParser::Node XMLParser::getNodeForXQuery(const std::string& query) const {
    return firstMatch("getNodeForXQuery", query);
}

std::vector<XMLParser::Node> XMLParser::getNodesForXQuery(const std::string& query) const {
    if (isInvalidAccess()) {
        log_.debug("Error in getNodeListForXQuery for query - %s", query);
        return {};
    }
    std::string error;
    if (auto nodes = tree_.select(query, error)) return std::move(*nodes);
    log_.debug("Node Not found in getNodeListForXQuery for query - %s - err( %s )", query, error);
    return {};
}

XMLParser::NodeList XMLParser::getNodeListForXQuery(const std::string& query, int* count) {
    std::vector<Node> nodes = getNodesForXQuery(query);
    if (count) *count = static_cast<int>(nodes.size());
    return nodes.empty() ? nullptr : &lists_.emplace_back(std::move(nodes));
}

bool XMLParser::setValueForXQuery(const std::string& query, const std::string& value) {
    if (!isInitialized()) {
        log_.warn("setValueForXQuery...XMLParser not initialized");
        return false;
    }
    if (query.empty()) {
        log_.warn("setValueForXQuery...invalid arguments");
        return false;
    }
    if (Node node = getNodeForXQuery(query)) return tree_.setValue(node, value);
    log_.warn("setValueForXQuery...no node for XQuery");
    return false;
}

bool XMLParser::setNodeValue(Node node, const std::string& value) {
    return isUsable(node, "Error in setNodeValue", "Error in setNodeValue, node is null") &&
           tree_.setValue(node, value);
}

XMLParser::Node XMLParser::getNodeAtIndexFromNodeList(NodeList list, int index) const {
    if (isInvalidAccess()) {
        log_.debug("Error in getNodeAtIndexFromNodeList");
    } else if (!list) {
        log_.debug("Error in getNodeAtIndexFromNodeList, node list is null");
    } else if (index < 0 || index >= std::ssize(*list)) {
        log_.debug("Error in getNodeAtIndexFromNodeList, invalid index - %d ", index);
    } else {
        return (*list)[index];
    }
    return nullptr;
}

bool XMLParser::getNodeValueAtIndexFromNodeList(NodeList list, int index, std::string& value) const {
    Node node = getNodeAtIndexFromNodeList(list, index);
    if (node) value = xml::valueOf(node).value_or(value);
    return node != nullptr;
}

std::vector<XMLParser::Node> XMLParser::getChildren(Node node) {
    if (!node) return {};
    std::vector<Node> children = xml::childrenOf(node);
    std::erase_if(children, xml::isComment);
    return children;
}

XMLParser::NodeList XMLParser::getChildrenNodeList(Node node, int* count) {
    if (!count) return nullptr;
    std::vector<Node> children = getChildren(node);
    *count = static_cast<int>(children.size());
    return node ? &lists_.emplace_back(std::move(children)) : nullptr;
}

bool XMLParser::getRootNode(Node& node) const {
    if (!isInitialized()) {
        log_.debug("Error in getRootNode");
        return false;
    }
    node = tree_.root();
    return true;
}

bool XMLParser::getNodeTag(Node node, std::string& tag) const {
    if (!isUsable(node, "Error in getMapOfNode", "getMapFromNode ... node is null")) return false;
    auto name = xml::nameOf(node);
    if (name) tag = std::move(*name);
    return name.has_value();
}

bool XMLParser::getXMLStringOfNode(Node node, std::string& xml) const {
    if (!isUsable(node, "Error invalid access in getNodeXMLStringOfNode",
                  "Error in getNodeXMLString, node is null")) {
        return false;
    }
    xml = xml::markupOf(node);
    return true;
}

bool XMLParser::getNodeXMLString(Node node, std::string& xml) const {
    if (!isUsable(node, "Error in getNodeXMLString", "Error in getNodeXMLString, node is null")) return false;
    const std::vector<Node> children = xml::childrenOf(node);
    if (children.empty()) log_.debug("Error in getNodeXMLString, current node is null");
    const auto child = std::ranges::find_if_not(children, xml::isComment);
    return child != children.end() && getXMLStringOfNode(*child, xml);
}

bool XMLParser::getNodeFirstChildString(Node node, std::string& xml) const {
    if (!isUsable(node, "Error in getNodeFirstChildString",
                  "Error in getNodeFirstChildString, node is null!")) {
        return false;
    }
    const std::vector<Node> children = xml::childrenOf(node);
    if (children.empty()) log_.debug("Error in getNodeFirstChildString, curNode is null!");
    return !children.empty() && getXMLStringOfNode(children.front(), xml);
}

XMLParser::Map XMLParser::getMapFromNode(Node node) const {
    Map map;
    if (!isUsable(node, "Error in getMapFromNode", "getMapFromNode ... node is null")) return map;
    for (Node child : xml::childrenOf(node)) {
        addEntryFor(child, map);
    }
    return map;
}

XMLParser::Map XMLParser::getMapOfNode(Node node) const {
    Map map;
    if (isUsable(node, "Error in getMapOfNode", "getMapFromNode ... node is null")) addEntryFor(node, map);
    return map;
}

XMLParser::Map XMLParser::getAttrsMapOfNode(Node node) const {
    if (!isUsable(node, "Error in getMapFromNode", "getMapFromNode ... node is null")) return {};
    return xml::attributesOf(node);
}

bool XMLParser::createNodeWithNameAndValue(const std::string& name, const std::string& value, Node& node) {
    Node element = tree_.createElement(name, value);
    if (!element) {
        log_.debug("Error in createNodeWithNameAndValue, XML Not initialized.");
        return false;
    }
    node = element;
    return true;
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value, Node parent) {
    Node unused = nullptr;
    return addChildToNode(name, value, parent, unused);
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value, Node parent,
                               Node& newNode) {
    if (!parent) {
        log_.debug("Error in createNodeWithNameAndValue, node is null!");
        return false;
    }
    Node element = nullptr;
    if (!createNodeWithNameAndValue(name, value, element)) {
        log_.debug("createNodeWithNameAndValue fails inside addChildToNode!");
        return false;
    }
    element = tree_.append(element, parent);
    if (element) newNode = element;
    return element != nullptr;
}

bool XMLParser::addChildToNode(Node newNode, Node parent) {
    if (newNode && parent) return tree_.append(newNode, parent) != nullptr;
    log_.debug("Error in addChildToNode, newNode or node is null!");
    return false;
}

bool XMLParser::addAttributeToNode(Node node, const std::string& name, const std::string& value) {
    if (node) return xml::setAttribute(node, name, value);
    log_.debug("Error in addAttributeToNode, node is null!");
    return false;
}

bool XMLParser::deleteNode(Node node) {
    if (!node) {
        log_.debug("Error in deleteNode, node is null!");
        return false;
    }
    tree_.detach(node);
    return true;
}

bool XMLParser::getXMLString(std::string& xml) const {
    if (!isInitialized()) {
        log_.debug("Error in getXMLString");
        return false;
    }
    xml = tree_.serialize(Encoding::AsDeclared);
    return true;
}

bool XMLParser::writeXMLToFilePathInUTF8(const std::string& path) const {
    return isInitialized() && !path.empty() &&
           platform::writeFileAtomically(path, tree_.serialize(Encoding::Utf8));
}

}  // namespace IXELUtils
