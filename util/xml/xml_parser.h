#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/xml.h"
#include "util/log/log_hook.h"

namespace IXELUtils {

// One XML document: parsed once, queried with XPath, edited and written. For one thread at a time.
//
// Nodes and lists belong to the parser and stay valid for its whole life, also when deleted from the
// document. Failures are logged, answer false, null or empty, and leave out-parameters untouched.
class XMLParser {
public:
    using Node = platform::xml::Node;
    using NodeList = const std::vector<Node>*;
    using Map = std::map<std::string, std::string>;

    explicit XMLParser(ixel::AbstractLogger* logger = nullptr) : log_("XMLParser", logger) {}

    void setLogger(ixel::AbstractLogger* logger) { log_ = log_.to(logger); }

    // A file names its own encoding and may hold a bare "&". A string is UTF-8 and must be well-formed. Blank
    // text between elements is dropped. When a file cannot be read, errno says why; it is 0 when the file is
    // no XML.
    bool initWithXMLPath(const std::string& path);
    bool initWithXMLString(const std::string& xml);

    // As initWithXMLPath, except that the elements that `harvest` selects are handed to it as they are read
    // and left out of the document. While it holds one, the functions below can read that node.
    using Harvest = platform::xml::Harvest;
    bool initWithXMLPath(const std::string& path, const Harvest& harvest);

    // The bytes of a file, read by the caller, parsed as initWithXMLPath parses the file.
    bool initWithXMLFileContents(const std::string& bytes);

    bool isInitialized() const { return tree_.hasDocument(); }

    // Where the text of a failed initWithXMLString went wrong, for a caller that may not log the text itself.
    platform::xml::TextPosition failedAt() const { return failedAt_; }

    // The opposite of isInitialized, with a log line.
    bool isInvalidAccess() const;

    // --- Queries. Where one node is wanted, the first in document order counts.

    bool nodeExistsXQuery(const std::string& query) const;

    // An empty element gives true and "".
    bool stringValueForXQuery(const std::string& query, std::string& value) const;

    // Appends to `values`; no match is a success.
    bool stringValueListForXQuery(const std::string& query, std::vector<std::string>& values,
                                  int* count = nullptr) const;

    Node getNodeForXQuery(const std::string& query) const;

    // All matches, for a range loop.
    std::vector<Node> getNodesForXQuery(const std::string& query) const;

    // The same as a list; null when there is none.
    NodeList getNodeListForXQuery(const std::string& query, int* count = nullptr);

    bool setValueForXQuery(const std::string& query, const std::string& value);

    // An element's text, an attribute's value or a text node's content.
    bool setNodeValue(Node node, const std::string& value);

    // --- Lists and nodes.

    Node getNodeAtIndexFromNodeList(NodeList list, int index) const;
    bool getNodeValueAtIndexFromNodeList(NodeList list, int index, std::string& value) const;

    // Text included, comments left out.
    static std::vector<Node> getChildren(Node node);
    NodeList getChildrenNodeList(Node node, int* count);

    bool getRootNode(Node& node) const;

    // False for text and comments.
    bool getNodeTag(Node node, std::string& tag) const;

    // The node's own XML, which parses as a document of its own.
    bool getXMLStringOfNode(Node node, std::string& xml) const;

    // The XML of the first child that is no comment, so text comes escaped.
    bool getNodeXMLString(Node node, std::string& xml) const;

    // The XML of the first child of any kind.
    bool getNodeFirstChildString(Node node, std::string& xml) const;

    // Name to text of the child elements (the first of a name wins), of the node itself, of its attributes.
    Map getMapFromNode(Node node) const;
    Map getMapOfNode(Node node) const;
    Map getAttrsMapOfNode(Node node) const;

    // --- Building. Values are plain text. A name or value that XML cannot hold (control characters, bytes
    // that are not UTF-8) is refused, so that whatever is written can be read again.

    bool createNodeWithNameAndValue(const std::string& name, const std::string& value, Node& node);
    bool addChildToNode(const std::string& name, const std::string& value, Node parent);
    bool addChildToNode(const std::string& name, const std::string& value, Node parent, Node& newNode);

    // Moves `newNode` to the end of `parent`. A node of another parser is copied.
    bool addChildToNode(Node newNode, Node parent);

    bool addAttributeToNode(Node node, const std::string& name, const std::string& value);
    bool deleteNode(Node node);

    // --- Writing the whole document, indented.

    bool getXMLString(std::string& xml) const;

    // Atomically: the path never holds a partial file.
    bool writeXMLToFilePathInUTF8(const std::string& path) const;

private:
    bool isUsable(Node node, ixel::LogFormat<> notInitialized, ixel::LogFormat<> nullNode) const;
    Node firstMatch(const char* operation, const std::string& query) const;
    bool readFile(const std::string& path, const Harvest* harvest);
    bool parseFileContents(const std::string& bytes, std::string& error, const Harvest* harvest = nullptr);

    LogHook log_;
    platform::xml::Tree tree_;
    bool harvesting_ = false;
    platform::xml::TextPosition failedAt_;
    std::deque<std::vector<Node>> lists_;
};

}  // namespace IXELUtils
