#include "commands/operations/basic_command.h"

#include "commands/literal_brackets.h"
#include "util/files/file_system_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {

std::string BasicCommand::errorText() {
    constexpr int kLatestError = -1;
    return FileSystemUtils::GetLastErrorString(kLatestError);
}

bool BasicCommand::makeElement(const std::string& tag, std::initializer_list<Attribute> attributes,
                               std::string& element) {
    IXELUtils::XMLParser parser;
    IXELUtils::XMLParser::Node root{};
    if (!parser.initWithXMLString("<" + tag + "/>") || !parser.getRootNode(root)) return false;

    for (const auto& [name, value] : attributes) {
        if (!parser.addAttributeToNode(root, name, escapeBrackets(value))) return false;
    }
    return parser.getXMLStringOfNode(root, element);
}

}  // namespace NB
