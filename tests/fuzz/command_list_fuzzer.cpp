// Commands are generated and never executed. "SkipThirdParty" stays off, since it makes generation copy
// files.

#include <algorithm>

#include "commands/determined_properties.h"
#include "commands/entry_points.h"
#include "commands/generators/path_text.h"
#include "commands/items.h"
#include "fuzzer.h"
#include "tests/support/files.h"

namespace {

using IXELUtils::XMLParser;

// The last name holds a bracketed property name, so it can change when text is expanded with the
// bag below.
constexpr const char* kPayload[] = {"App.app/Contents/App", "Fonts/a.ttf", "Scripts/a.jsx", "[name].js"};

NBProperty stagePackage() {
    const std::string& root = fuzz::root();
    for (const std::string name : kPayload) {
        test::writeFile(root + "/extract/pkg/" + name, "@@@SCRIPTVER@@@ 2.0.0.0\n");
    }
    test::writeFile(root + "/Applications/Product/Scripts/a.jsx", "@@@SCRIPTVER@@@ 3.0.0.0\n");
    test::writeFile(root + "/media/BlindCopy/pkg/Fonts/a.ttf", "");

    // The value of loop contains itself twice: an expansion that kept replacing it would double
    // the text each round and never end.
    NBProperty bag({{"INSTALLDIR", root + "/Applications/Product"},
                    {"SourceFolder", root + "/extract"},
                    {"StagingFolder", root + "/extract/pkg"},
                    {"appJsonPath", root + "/media/Application.json"},
                    {"currentPackageName", "pkg"},
                    {"name", "Product"},
                    {"loop", "[loop]/[loop]"}});
    bag.setIgnoreCase(true);
    NBCommonUtils::LoadDeterminedProperties(bag);
    return bag;
}

// Such an asset is valid, but walking the machine's own folders would take all the time.
bool takesAssetFromOutside(const std::string& path, const NBProperty& bag) {
    XMLParser document;
    // A document that can't be parsed counts as harmless here, so it still reaches the generator.
    if (!document.initWithXMLPath(path)) return false;
    return std::ranges::any_of(document.getNodesForXQuery("/Package/Assets/*"), [&](XMLParser::Node node) {
        // Properties are expanded before the comparison, since a source such as [INSTALLDIR] shows
        // its real place only then.
        const std::string source = bag.expand(NB::loadAssetItem({document, node}, false).source);
        return !source.empty() && !NB::isAtOrBelow(NB::plainSpelling(source), fuzz::root());
    });
}

void generate(const std::string& path, const NBProperty& bag) {
    NB::FileList files;
    for (const std::string name : kPayload) {
        files.insert({.target = "pkg/" + name});
    }
    // Points to the local list, which has to live as long as the generation uses it.
    AssetCommandMetaData metaData{.extractedFiles = &files};
    NB::CommandList commands;
    // Any input may be refused, so the result is not looked at; only the commands that come out
    // are checked.
    nbCmdEngineGetCommands(path, bag, commands, &metaData);

    for (const auto& command : commands) {
        std::string reverse;
        command->getReverseCommandString(reverse);
        // A command may have no reverse, but one it gives must be well-formed XML, or it could not
        // be read back.
        fuzz::require(reverse.empty() || XMLParser().initWithXMLString(reverse));
    }
}

}  // namespace

void fuzz::run(std::string_view input) {
    // Staged once, with the first input, and shared by all later ones; each run must leave it as
    // it found it.
    static NBProperty bag = stagePackage();
    const std::string path = fileWith(input, "package.tavx");

    bag.setProperty("uninstall", "1");
    generate(path, bag);
    // Removed before the second pass, which would otherwise generate for an uninstall again, as
    // would later inputs.
    bag.removeProperty("uninstall");
    if (!takesAssetFromOutside(path, bag)) generate(path, bag);
}
