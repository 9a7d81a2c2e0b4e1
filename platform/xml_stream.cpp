#include "platform/xml_stream.h"

#include <libxml/xmlreader.h>

#include <climits>
#include <mutex>
#include <new>

#include "platform/handles.h"
#include "platform/xml_errors.h"

namespace platform::xml {
namespace {

std::string fromXml(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

void freeText(xmlChar* text) {
    xmlFree(text);
}

// Takes the text that libxml2 made, and frees it.
std::optional<std::string> taken(xmlChar* text) {
    if (!text) return std::nullopt;
    const Handle<xmlChar, freeText> owned(text);
    return fromXml(owned.get());
}

xmlTextReader* reader(void* opaque) {
    return static_cast<xmlTextReader*>(opaque);
}

std::string nameOf(xmlTextReader* reader) {
    const std::string local = fromXml(xmlTextReaderConstLocalName(reader));
    const xmlChar* space = xmlTextReaderConstNamespaceUri(reader);
    return space ? "{" + fromXml(space) + "}" + local : local;
}

}  // namespace

std::optional<std::string> StreamedElement::attribute(const std::string& name) const {
    return taken(xmlTextReaderGetAttribute(reader(reader_), reinterpret_cast<const xmlChar*>(name.c_str())));
}

Node StreamedElement::node() const {
    return xmlTextReaderExpand(reader(reader_));
}

bool readElements(std::string_view bytes, const std::function<bool(const StreamedElement&)>& visit,
                  std::string& error) {
    static std::once_flag initialized;
    std::call_once(initialized, xmlInitParser);
    const ErrorCapture capture(error);
    if (bytes.size() > INT_MAX) {
        error = "The document is too large";
        return false;
    }
    const Handle<xmlTextReader, xmlFreeTextReader> parser(xmlReaderForMemory(
        bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOCDATA));
    if (!parser) throw std::bad_alloc();

    StreamedElement element(parser.get());
    int read = 0;
    while ((read = xmlTextReaderRead(parser.get())) == 1) {
        const int type = xmlTextReaderNodeType(parser.get());
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
            error = "The document declares a document type";
            return false;
        }
        if (type != XML_READER_TYPE_ELEMENT) continue;
        element.path_.resize(xmlTextReaderDepth(parser.get()));
        element.path_.push_back(nameOf(parser.get()));
        if (!visit(element)) return false;
    }
    // As for a tree, an error that the parser recovers from, such as an undeclared prefix, leaves the
    // document readable.
    if (read == 0) return true;
    if (error.empty()) error = "No document";
    return false;
}

}  // namespace platform::xml
