#include "commands/operations/basic_command.h"

#include "commands/literal_brackets.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {

std::string BasicCommand::errorText(int error) {
    return error == 0 ? "NA" : StringUtils::GetLastErrorString(error);
}

void BasicCommand::keepFailure(const std::string& path, int error) {
    errorDetail().filePath = path;
    errorDetail().errorText = errorText(error);
    errorDetail().systemError = error;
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
