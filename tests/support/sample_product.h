#pragma once

#include <map>
#include <string>
#include <vector>

// Small products, packed the way a publisher would pack them.
namespace test {

// Members of a JSON object, each value as JSON text: {{"Condition", jsonText("[OSVersion]>=10.9")}}.
using JsonMembers = std::map<std::string, std::string>;

std::string jsonText(const std::string& text);

struct SamplePackage {
    std::string name;

    // The payload by relative path. A file that begins with "#!" is executable.
    std::map<std::string, std::string> files{};

    std::string version = "1.0";

    // The children of <Assets> and <Commands> in the package XML.
    std::string assets = R"(<Asset source="[StagingFolder]" target="[INSTALLDIR]"/>)";
    std::string commands{};

    // Added to the package's entry in Application.json, replacing what would be there.
    JsonMembers members{};
};

// Installs its packages, in the order given, into [KelvoProgramFiles]/NAME.
struct SampleProduct {
    std::string code = "SMPL";
    std::string name = "Sample";
    std::string version = "1.0";
    std::string baseVersion = "1.0";
    std::string platform = "osx10-64";
    std::vector<SamplePackage> packages{};

    // Added to the top level of Application.json, replacing what would be there.
    JsonMembers members{};
};

std::string packageXml(const SamplePackage& package);

// An archive of NAME.tavx and the payload below NAME/. Creates the parent folders too.
void writePackageArchive(const SamplePackage& package, const std::string& path);

// Writes Application.json and one NAME.zip for each package. `url` is where a server offers that folder: the
// description then names url/NAME.zip and, as its validation data, url/NAME.xml, which the caller supplies.
void writeEsdFolder(const SampleProduct& product, const std::string& folder, const std::string& url = "");

}  // namespace test
