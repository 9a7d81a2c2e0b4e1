#include "platform/xml.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>
#include <new>
#include <span>

#include "platform/handles.h"
#include "platform/unicode.h"

namespace platform::xml {
namespace {

constexpr const char* kUtf8 = "UTF-8";

// xmlDoc::standalone of a document without an XML declaration.
constexpr int kNoDeclaration = -1;

const xmlChar* toXml(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::string fromXml(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

void freeText(const xmlChar* text) {
    xmlFree(const_cast<xmlChar*>(text));
}

// Keeps the calling thread's first libxml2 error, with where in the text it was met, which would otherwise go
// to the host's standard error.
class ErrorCapture {
public:
    explicit ErrorCapture(std::string& message, TextPosition* where = nullptr) : first_{message, where} {
        message.clear();
        if (where) *where = {};
        // An exception cannot pass through libxml2; without the memory for the text, the error has none.
        xmlSetStructuredErrorFunc(&first_, [](void* context, auto error) {
            auto& [first, where] = *static_cast<First*>(context);
            if (!first.empty() || error->level < XML_ERR_ERROR || !error->message) return;
            if (where && error->line > 0) *where = {error->line, error->int2};
            try {
                first = error->message;
                first.resize(std::min(first.size(), first.find('\n')));
                if (error->line > 0) {
                    first += " (line " + std::to_string(error->line) + ", column " +
                             std::to_string(error->int2) + ")";
                }
            } catch (const std::bad_alloc&) {
                first.clear();
            }
        });
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    ~ErrorCapture() { xmlSetStructuredErrorFunc(previousContext_, previous_); }

private:
    struct First {
        std::string& message;
        TextPosition* where;
    };

    First first_;
    xmlStructuredErrorFunc previous_ = xmlStructuredError;
    void* previousContext_ = xmlStructuredErrorContext;
};

bool isElement(Node node) {
    return node->type == XML_ELEMENT_NODE;
}

// Whether the node can be the child of an element.
bool isContent(Node node) {
    return isElement(node) || isComment(node) || node->type == XML_TEXT_NODE || node->type == XML_PI_NODE;
}

// XML 1.0 has no way to write most control characters, U+FFFE or U+FFFF.
bool isStorableText(std::string_view text) {
    const auto isForbidden = [](unsigned char c) { return c < ' ' && c != '\t' && c != '\n' && c != '\r'; };
    return isValidUtf8(text) && std::ranges::none_of(text, isForbidden) && text.find("\uFFFE") == text.npos &&
           text.find("\uFFFF") == text.npos;
}

bool isStorableName(const std::string& name) {
    return isStorableText(name) && xmlValidateName(toXml(name), 0) == 0;
}

// For a well-formed text whose declaration the parser was told to ignore.
std::string encodingDeclaredIn(std::string_view text) {
    if (!text.starts_with("<?xml")) return {};
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const size_t quote = declaration.find_first_of("\"'", declaration.find("encoding"));
    if (quote == text.npos) return {};
    const std::string_view rest = declaration.substr(quote + 1);
    return std::string(rest.substr(0, rest.find(declaration[quote])));
}

// Takes what reading the nodes from `first` on would cost off `budget`. False once that is spent.
bool spendOnReading(Node first, int64_t& budget) {
    for (Node node = first; node && budget >= 0; node = node->next) {
        --budget;
        if (isElement(node)) {
            for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                spendOnReading(attribute->children, budget);
            }
            spendOnReading(node->children, budget);
        } else if (node->type != XML_ENTITY_REF_NODE) {
            budget -= xmlStrlen(node->content);
        } else if (const xmlEntity* entity = xmlGetDocEntity(node->doc, node->name)) {
            spendOnReading(entity->children, budget);
        }
    }
    return budget >= 0;
}

// The parser refuses entities that nest into something huge, but not a long one that is named very often. So
// reading a document may cost what its text does, and this much more.
constexpr int64_t kEntityAllowance = 16 * 1024 * 1024;

bool entitiesBlowUp(const xmlDoc* document, int64_t& budget) {
    return document->intSubset && !spendOnReading(xmlDocGetRootElement(document), budget);
}

void dropBlanksBetweenElements(Node element) {
    if (!xmlFirstElementChild(element)) return;
    for (Node child : childrenOf(element)) {
        if (isElement(child)) {
            dropBlanksBetweenElements(child);
        } else if (xmlIsBlankNode(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
    }
}

// A parse that harvests, while it runs on this thread.
struct Harvesting {
    const Harvest& harvest;
    const xmlParserCtxt* parser;
    int64_t& budget;
    bool stopped = false;
    bool blewUp = false;
    std::exception_ptr failure;
};

thread_local Harvesting* tHarvesting = nullptr;

bool isOnPath(Node element, const std::vector<std::string>& path) {
    Node node = element;
    for (auto name = path.rbegin(); name != path.rend(); ++name, node = node->parent) {
        if (!node || !isElement(node) || node->ns || !xmlStrEqual(node->name, toXml(*name))) return false;
    }
    return true;
}

// Ends the element as the tree builder does, then takes it out if the harvest wants it. The parse of an
// entity's text has a context of its own and harvests nothing, as a query does not look into entities.
void endElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    const Node element = parser->node;
    xmlSAX2EndElementNs(context, localName, prefix, uri);

    Harvesting* harvesting = tHarvesting;
    if (!harvesting || parser != harvesting->parser || !element ||
        !isOnPath(element, harvesting->harvest.path)) {
        return;
    }
    xmlUnlinkNode(element);
    // The text before it may now be the last child, which the builder would extend as if it had made it just
    // now; these zeros have it append safely, as after an entity's copied text.
    parser->nodemem = 0;
    parser->nodelen = 0;
    const Handle<xmlNode, xmlFreeNode> taken(element);
    const xmlDoc* document = parser->myDoc;
    if (document && document->intSubset && !spendOnReading(element, harvesting->budget)) {
        harvesting->blewUp = true;
    } else {
        dropBlanksBetweenElements(element);
        try {
            harvesting->harvest.take(element);
            return;
        } catch (...) {
            harvesting->failure = std::current_exception();
        }
    }
    harvesting->stopped = true;
    xmlStopParser(parser);
}

// Installs a harvest for the parse by `parser` on this thread, for the life of the scope.
class HarvestScope {
public:
    HarvestScope(const Harvest* harvest, xmlParserCtxt* parser, int64_t& budget) {
        if (!harvest || !parser) return;
        harvesting_.emplace(
            Harvesting{.harvest = *harvest, .parser = parser, .budget = budget, .failure = {}});
        parser->sax->endElementNs = endElement;
        tHarvesting = &*harvesting_;
    }
    HarvestScope(const HarvestScope&) = delete;
    HarvestScope& operator=(const HarvestScope&) = delete;
    ~HarvestScope() { tHarvesting = previous_; }

    const Harvesting* operator->() const { return &*harvesting_; }
    explicit operator bool() const { return harvesting_.has_value(); }

private:
    Harvesting* previous_ = tHarvesting;
    std::optional<Harvesting> harvesting_;
};

// Unlike xmlAddChild, this never merges a text node into its neighbour and frees it.
void link(Node child, Node parent) {
    xmlSetTreeDoc(child, parent->doc);
    child->parent = parent;
    child->prev = parent->last;
    (parent->last ? parent->last->next : parent->children) = child;
    parent->last = child;
}

template <class Write>
std::string render(int options, Write write) {
    std::string text;
    const auto append = [](void* context, const char* bytes, int count) {
        static_cast<std::string*>(context)->append(bytes, count);
        return count;
    };
    Handle<xmlSaveCtxt, xmlSaveClose> writer(
        xmlSaveToIO(append, nullptr, &text, kUtf8, options | XML_SAVE_AS_XML));
    if (!writer) throw std::bad_alloc();
    write(writer.get());
    writer.reset();  // flushes
    return text;
}

}  // namespace

std::optional<std::string> nameOf(Node node) {
    if (!isElement(node) && node->type != XML_ATTRIBUTE_NODE) return std::nullopt;
    if (node->ns && node->ns->prefix) return fromXml(node->ns->prefix) + ":" + fromXml(node->name);
    return fromXml(node->name);
}

std::optional<std::string> valueOf(Node node) {
    const Handle<xmlChar, freeText> content(xmlNodeGetContent(node));
    if (!content) return std::nullopt;
    return fromXml(content.get());
}

std::string markupOf(Node node) {
    return render(0, [&](xmlSaveCtxt* writer) { xmlSaveTree(writer, node); });
}

bool isComment(Node node) {
    return node->type == XML_COMMENT_NODE;
}

std::vector<Node> childrenOf(Node node) {
    std::vector<Node> children;
    if (!isElement(node) && node->type != XML_DOCUMENT_NODE) return children;
    for (Node child = node->children; child; child = child->next) {
        children.push_back(child);
    }
    return children;
}

std::map<std::string, std::string> attributesOf(Node node) {
    std::map<std::string, std::string> attributes;
    for (xmlAttr* each = isElement(node) ? node->properties : nullptr; each; each = each->next) {
        const auto attribute = reinterpret_cast<Node>(each);
        attributes.emplace(*nameOf(attribute), valueOf(attribute).value_or(""));
    }
    return attributes;
}

bool setAttribute(Node element, const std::string& name, const std::string& value) {
    return isElement(element) && isStorableName(name) && isStorableText(value) &&
           xmlSetProp(element, toXml(name), toXml(value));
}

void Tree::FreeDocument::operator()(xmlDoc* document) const {
    xmlFreeDoc(document);
}

Tree::Tree() {
    static std::once_flag initialized;
    std::call_once(initialized, xmlInitParser);
}

Tree::~Tree() {
    std::ranges::for_each(detached_, xmlFreeNode);
}

bool Tree::parse(std::string_view bytes, Encoding encoding, std::string& error, TextPosition* where,
                 const Harvest* harvest) {
    // Without a dictionary every node owns its strings and can move between documents.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NODICT;
    const bool forced = encoding == Encoding::Utf8;
    int64_t budget = static_cast<int64_t>(bytes.size()) + kEntityAllowance;

    const ErrorCapture capture(error, where);
    const Handle<xmlParserCtxt, xmlFreeParserCtxt> parser(xmlNewParserCtxt());
    {
        const HarvestScope harvesting(harvest, parser.get(), budget);
        // Read in pieces, the parser keeps only a window of the text; from memory it would copy all of it.
        std::string_view unread = bytes;
        const auto read = [](void* context, char* buffer, int size) {
            auto& rest = *static_cast<std::string_view*>(context);
            const size_t count = std::min(rest.size(), static_cast<size_t>(size));
            rest.copy(buffer, count);
            rest.remove_prefix(count);
            return static_cast<int>(count);
        };
        if (parser && bytes.size() <= INT_MAX) {
            document_.reset(xmlCtxtReadIO(parser.get(), read, nullptr, &unread, nullptr, nullptr,
                                          forced ? kOptions | XML_PARSE_IGNORE_ENC : kOptions));
        }
        if (harvesting && harvesting->stopped) {
            document_.reset();
            if (harvesting->failure) {
                harvest->forget();
                std::rethrow_exception(harvesting->failure);
            }
        }
        if ((harvesting && harvesting->blewUp) || (document_ && entitiesBlowUp(document_.get(), budget))) {
            document_.reset();
            error = "The entities expand to too much text";
        }
    }
    if (!document_) {
        if (harvest) harvest->forget();
        if (error.empty()) error = "No document";
        return false;
    }

    declaredEncoding_ = forced ? encodingDeclaredIn(bytes) : fromXml(document_->encoding);
    // In a document without an encoding, libxml2 writes attribute values as character references.
    freeText(std::exchange(document_->encoding, xmlCharStrdup(kUtf8)));
    dropBlanksBetweenElements(root());
    return true;
}

Node Tree::root() const {
    return xmlDocGetRootElement(document_.get());
}

std::optional<std::vector<Node>> Tree::select(const std::string& xpath, std::string& error) const {
    // Sorting a result is quadratic in the number of siblings unless the elements carry their positions.
    if (!std::exchange(numbered_, true)) xmlXPathOrderDocElems(document_.get());

    const ErrorCapture capture(error);
    const Handle<xmlXPathContext, xmlXPathFreeContext> context(xmlXPathNewContext(document_.get()));
    const Handle<xmlXPathObject, xmlXPathFreeObject> result(
        xmlXPathNodeEval(reinterpret_cast<Node>(document_.get()), toXml(xpath), context.get()));
    if (!result || result->type != XPATH_NODESET) {
        if (error.empty()) error = "The query selects no nodes";
        return std::nullopt;
    }

    std::vector<Node> nodes;
    if (const xmlNodeSet* set = result->nodesetval) {
        // Namespace nodes belong to the result and would not outlive it.
        std::ranges::copy_if(std::span(set->nodeTab, set->nodeNr), std::back_inserter(nodes),
                             [](Node node) { return node->type != XML_NAMESPACE_DECL; });
    }
    return nodes;
}

std::string Tree::serialize(Encoding declared) const {
    std::string text;
    if (document_->standalone != kNoDeclaration) {
        text = "<?xml version=\"" + fromXml(document_->version) + "\"";
        if (!declaredEncoding_.empty()) {
            text += " encoding=\"" + (declared == Encoding::Utf8 ? kUtf8 : declaredEncoding_) + "\"";
        }
        if (document_->standalone == 1) text += " standalone=\"yes\"";
        text += "?>\n";
    }
    return text + render(XML_SAVE_FORMAT | XML_SAVE_NO_DECL,
                         [&](xmlSaveCtxt* writer) { xmlSaveDoc(writer, document_.get()); });
}

Node Tree::createElement(const std::string& name, const std::string& text) {
    if (!isStorableName(name) || !isStorableText(text)) return nullptr;
    Node element =
        xmlNewDocRawNode(document_.get(), nullptr, toXml(name), text.empty() ? nullptr : toXml(text));
    if (element) detached_.insert(element);
    return element;
}

Node Tree::append(Node child, Node parent) {
    if (!isContent(child) || !isElement(parent)) return nullptr;
    if (owns(child) && owns(parent)) {
        for (Node ancestor = parent; ancestor; ancestor = ancestor->parent) {
            if (ancestor == child) return nullptr;
        }
        xmlUnlinkNode(child);
        detached_.erase(child);
    } else {
        child = xmlDocCopyNode(child, parent->doc, /*extended=*/1);
        if (!child) return nullptr;
    }
    link(child, parent);
    numbered_ = false;
    return child;
}

void Tree::detach(Node node) {
    if (!node->parent || !owns(node)) return;
    xmlUnlinkNode(node);
    detached_.insert(node);
}

bool Tree::setValue(Node node, const std::string& value) {
    if (!isStorableText(value)) return false;
    if (node->type == XML_ATTRIBUTE_NODE) {
        return xmlSetNsProp(node->parent, node->ns, node->name, toXml(value));
    }
    if (!isContent(node)) return false;

    // Setting an element's content would free its children and read "&" as the start of an entity.
    if (isElement(node)) {
        for (Node child : childrenOf(node)) {
            detach(child);
        }
        xmlNodeAddContent(node, toXml(value));
    } else {
        xmlNodeSetContent(node, toXml(value));
    }
    return true;
}

bool Tree::owns(Node node) const {
    while (node->parent) {
        node = node->parent;
    }
    return node == reinterpret_cast<Node>(document_.get()) || detached_.contains(node);
}

}  // namespace platform::xml
