#include "commands/element.h"

namespace NB {

std::string Element::name() const {
    std::string tag;
    document_->getNodeTag(node_, tag);
    return tag;
}

std::string Element::text() const {
    return document_->getMapOfNode(node_)[name()];
}

std::string Element::xml() const {
    std::string xml;
    document_->getXMLStringOfNode(node_, xml);
    return xml;
}

std::string Element::attribute(const std::string& name) const {
    return document_->getAttrsMapOfNode(node_)[name];
}

NBProperty Element::settings() const {
    NBProperty settings(document_->getAttrsMapOfNode(node_));
    settings.mergeProperties(document_->getMapFromNode(node_));
    return settings;
}

std::vector<Element> Element::children() const {
    std::vector<Element> elements;
    for (const IXELUtils::XMLParser::Node child : IXELUtils::XMLParser::getChildren(node_)) {
        if (std::string tag; document_->getNodeTag(child, tag)) elements.emplace_back(*document_, child);
    }
    return elements;
}

std::vector<Element> Element::grandchildren(const std::string& outer, const std::string& inner) const {
    std::vector<Element> elements;
    for (const Element& child : children()) {
        if (child.name() != outer) continue;
        for (const Element& grandchild : child.children()) {
            if (grandchild.name() == inner) elements.push_back(grandchild);
        }
    }
    return elements;
}

std::string Element::childText(const std::string& name) const {
    return document_->getMapFromNode(node_)[name];
}

}  // namespace NB
