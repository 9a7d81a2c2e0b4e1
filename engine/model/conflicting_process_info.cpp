// A product's conflicting processes, from Application.json and to and from their XML.

#include <array>

#include "engine/core/exceptions.h"
#include "engine/model/json_utils.h"
#include "engine/model/model_log.h"
#include "engine/model/product.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

using IXELUtils::XMLParser;
using Info = ConflictingProcessInfo;

enum class XmlForm { Attribute, Child, ChildUnlessEmpty };
enum class InJson { No, Yes };

struct Field {
    const char* name;
    std::string Info::*member;
    XmlForm form;
    InJson inJson;
};

constexpr std::array kFields = {
    Field{"headless", &Info::headless, XmlForm::Attribute, InJson::Yes},
    Field{"forceKillAllowed", &Info::forceKillAllowed, XmlForm::Attribute, InJson::Yes},
    Field{"kelvoOwned", &Info::kelvoOwned, XmlForm::Attribute, InJson::No},
    Field{"RegularExpression", &Info::RegularExpression, XmlForm::Child, InJson::Yes},
    Field{"ProcessDisplayName", &Info::ProcessDisplayName, XmlForm::ChildUnlessEmpty, InJson::Yes},
    Field{"RelativePath", &Info::RelativePath, XmlForm::ChildUnlessEmpty, InJson::No},
    Field{"ParentRegularExpression", &Info::ParentRegularExpression, XmlForm::ChildUnlessEmpty, InJson::Yes},
    Field{"ParentDisplayName", &Info::ParentDisplayName, XmlForm::ChildUnlessEmpty, InJson::Yes},
};

// Every pattern is searched in the name of every running process before each package, so a description
// brings only so many, and of only so much.
constexpr size_t kMaxConflictingProcesses = 256;
constexpr size_t kMaxPatternSize = 1024;

void requireFewEnough(size_t count) {
    if (count <= kMaxConflictingProcesses) return;
    throw failure(kModelLog, NBTAV_ERROR_INVALID_DESCRIPTION,
                  "Application.json names %zu conflicting processes, more than the %zu that a product may",
                  count, kMaxConflictingProcesses);
}

void requireShortEnough(const Info& record) {
    for (const std::string* pattern : {&record.RegularExpression, &record.ParentRegularExpression}) {
        if (pattern->size() <= kMaxPatternSize) continue;
        throw failure(kModelLog, NBTAV_ERROR_INVALID_DESCRIPTION,
                      "Application.json names a conflicting process by a pattern of %zu bytes, more than the "
                      "%zu that a pattern may have",
                      pattern->size(), kMaxPatternSize);
    }
}

}  // namespace

void NBTAVProduct::readConflictingProcesses(const Json::Value& root) {
    std::vector<std::string> patterns;
    JSONUtils::jsonGetArray(root, patterns, "conflictingProcesses.process");
    const Json::Value& elements =
        JSONUtils::getArrayFromPath(root, "ConflictingProcesses.ConflictingProcess");
    requireFewEnough(patterns.size() + elements.size());

    for (const std::string& pattern : patterns) {
        requireShortEnough(conflictingProcesses.emplace_back(Info{.RegularExpression = pattern}));
    }
    for (const Json::Value& element : elements) {
        Map members = JSONUtils::scalarsOf(element);
        Info& process = conflictingProcesses.emplace_back();
        for (const Field& field : kFields) {
            if (field.inJson == InJson::Yes) process.*field.member = members[field.name];
        }
        requireShortEnough(process);
    }
}

bool NBTAVProduct::getCPInfoAsXML(std::string& xml) const {
    XMLParser document;
    XMLParser::Node root{};
    if (!document.initWithXMLString("<ConflictingProcesses/>") || !document.getRootNode(root)) return false;

    for (const Info& process : conflictingProcesses) {
        XMLParser::Node element{};
        if (!document.addChildToNode("ConflictingProcess", "", root, element)) continue;

        for (const Field& field : kFields) {
            const std::string& value = process.*field.member;
            if (field.form == XmlForm::Attribute) {
                document.addAttributeToNode(element, field.name, value);
            } else if (field.form == XmlForm::Child || !value.empty()) {
                document.addChildToNode(field.name, value, element);
            }
        }
    }
    return document.getXMLString(xml);
}

bool NBTAVProduct::parseAndSetCPInfoFromXML(const std::string& xml) {
    XMLParser document;
    if (!document.initWithXMLString(xml)) {
        kModelLog.warn("Unable to parse conflicting process XML '%s'", xml);
        return false;
    }

    conflictingProcesses.clear();
    for (const XMLParser::Node element :
         document.getNodesForXQuery("/ConflictingProcesses/ConflictingProcess")) {
        Map attributes = document.getAttrsMapOfNode(element);
        Map children = document.getMapFromNode(element);
        Info& process = conflictingProcesses.emplace_back();
        for (const Field& field : kFields) {
            process.*field.member = (field.form == XmlForm::Attribute ? attributes : children)[field.name];
        }
    }
    return true;
}

}  // namespace NB
