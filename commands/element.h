#pragma once

#include <string>
#include <vector>

#include "nbtav/property.h"
#include "util/xml/xml_parser.h"

namespace NB {

// One element of a parsed document, which must outlive it. What the element lacks reads as empty.
class Element {
public:
    Element(const IXELUtils::XMLParser& document, IXELUtils::XMLParser::Node node)
        : document_(&document), node_(node) {}

    std::string name() const;
    std::string text() const;
    std::string xml() const;

    std::string attribute(const std::string& name) const;

    // The attributes, overlaid with the texts of the child elements.
    NBProperty settings() const;

    // The child elements in document order: all of them, or the `inner` ones of each `outer` one.
    std::vector<Element> children() const;
    std::vector<Element> grandchildren(const std::string& outer, const std::string& inner) const;

    // Of the first child of that name.
    std::string childText(const std::string& name) const;

private:
    const IXELUtils::XMLParser* document_;
    IXELUtils::XMLParser::Node node_;
};

}  // namespace NB
