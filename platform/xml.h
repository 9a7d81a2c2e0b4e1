#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

// XML trees with XPath 1.0. Parsing is strict and reads nothing but its input: no network, no DTD, no
// external entity.
namespace platform::xml {

using Node = _xmlNode*;

// An element's or attribute's name; nothing for text and comments.
std::optional<std::string> nameOf(Node node);

// The XPath string value.
std::optional<std::string> valueOf(Node node);

// The node's own XML, compact.
std::string markupOf(Node node);

bool isComment(Node node);
std::vector<Node> childrenOf(Node node);
std::map<std::string, std::string> attributesOf(Node node);

// Replaces an attribute of the same name. False unless `element` is one and XML can hold the name and value.
bool setAttribute(Node element, const std::string& name, const std::string& value);

// Where a text went wrong, counted from 1; zeros when the parser did not say.
struct TextPosition {
    int line = 0;
    int column = 0;
};

// Elements taken out of a document as they are read, so that a long list of them costs memory near one of
// them, not near all: each is handed to `take` once it is complete, with what the parse would do to it done,
// and freed afterwards. The document keeps everything else.
struct Harvest {
    // The names from an ancestor down to the element, none in a namespace: {"a", "b"} takes what "//a/b"
    // selects outside entities.
    std::vector<std::string> path;
    std::function<void(Node element)> take;
    // Called when the parse fails: what was taken is of no document.
    std::function<void()> forget;
};

// At most one document and any number of nodes outside it. Every node lives as long as the tree that it was
// made in, wherever it is moved.
class Tree {
public:
    Tree();
    ~Tree();

    enum class Encoding { AsDeclared, Utf8 };

    // Blank text between elements is dropped. On failure `error` says why and where, and `where` too.
    bool parse(std::string_view bytes, Encoding encoding, std::string& error, TextPosition* where = nullptr,
               const Harvest* harvest = nullptr);
    bool hasDocument() const { return document_ != nullptr; }

    // These three need a document.
    Node root() const;
    std::optional<std::vector<Node>> select(const std::string& xpath, std::string& error) const;
    // Indented, and always in UTF-8; `declared` is what the XML declaration says about that.
    std::string serialize(Encoding declared) const;

    // Null if XML cannot hold the name or the text.
    Node createElement(const std::string& name, const std::string& text);

    // Moves `child` to the end of `parent`, or a deep copy of it if either belongs to another tree. Returns
    // what was appended; null if that would be no tree.
    Node append(Node child, Node parent);

    void detach(Node node);
    bool setValue(Node node, const std::string& value);

private:
    struct FreeDocument {
        void operator()(_xmlDoc* document) const;
    };

    bool owns(Node node) const;

    std::unique_ptr<_xmlDoc, FreeDocument> document_;
    std::string declaredEncoding_;
    std::unordered_set<Node> detached_;
    mutable bool numbered_ = false;
};

}  // namespace platform::xml
