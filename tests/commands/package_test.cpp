#include "package_test.h"

#include "commands/determined_properties.h"
#include "util/log/host_log.h"

namespace test {
namespace {

using NB::AssetFlag;
using NB::CommandResult;

std::string bigEndian(uint32_t number, int bytes) {
    std::string text;
    while (bytes-- > 0) {
        text += static_cast<char>(number >> 8 * bytes);
    }
    return text;
}

std::string deletionOf(const NB::AssetItem& entry) {
    std::string element = entry.flags.has(AssetFlag::Directory) ? "<DeleteDirectory" : "<DeleteFile";
    if (entry.flags.has(AssetFlag::RecursiveDelete)) element += " isRecursiveDelete='true'";
    if (entry.flags.has(AssetFlag::UserPreferences)) element += " isUserPreferences='true'";
    return element + " target='" + entry.target + "'/>";
}

}  // namespace

CommandTest::CommandTest() {
    NB::setHostLogFunction(LogCapture::function);
}

CommandTest::~CommandTest() {
    NB::setHostLogFunction(nullptr);
}

PackageTest::PackageTest() {
    bag_.setIgnoreCase(true);
    NBCommonUtils::LoadDeterminedProperties(bag_);
    bag_.setProperty("InstallDir", installed());
    bag_.setProperty("SourceFolder", at("extract"));
    bag_.setProperty("StagingFolder", at("extract/pkg"));
    std::filesystem::create_directories(at("extract/pkg"));
}

void PackageTest::stage(const std::string& name, const std::string& content, mode_t mode) {
    const bool isFolder = name.ends_with('/');
    if (isFolder) {
        std::filesystem::create_directories(at("extract/pkg/" + name));
    } else {
        writeFile(at("extract/pkg/" + name), content, mode);
    }
    files_.insert({NB::FlagSet<AssetFlag>().with(AssetFlag::Directory, isFolder), "", "pkg/" + name});
}

CommandResult PackageTest::generate(const std::string& body) {
    const std::string path = at("extract/package.tavx");
    writeFile(path, "<Package>" + body + "</Package>");
    commands_.clear();
    return nbCmdEngineGetCommands(path, bag_, commands_, &metaData_);
}

CommandResult PackageTest::install(const std::string& body) {
    if (const CommandResult result = generate(body); result != CommandResult::Success) return result;
    for (const auto& command : commands_) {
        if (const CommandResult result = command->execute(); result != CommandResult::Success) return result;
        std::string element;
        command->getReverseCommandString(element);
        reverseElements_.insert(0, element);
    }
    return CommandResult::Success;
}

void PackageTest::uninstall() {
    std::string elements;
    for (const NB::AssetItem& entry : files_) {
        elements += deletionOf(entry);
    }
    bag_.setProperty("uninstall", "1");
    EXPECT_EQ(install("<Commands>" + elements + reverseElements_ + "</Commands>"), CommandResult::Success)
        << log_.text();
}

std::vector<std::string> PackageTest::commandNames() const {
    std::vector<std::string> names;
    for (const auto& command : commands_) {
        names.push_back(command->getCommandName());
    }
    return names;
}

std::vector<std::string> PackageTest::listedFiles() const {
    std::vector<std::string> targets;
    for (const NB::AssetItem& entry : files_) {
        targets.push_back(entry.target);
    }
    return targets;
}

std::string PackageTest::installed(const std::string& name) const {
    return at(name.empty() ? "Applications/Product" : "Applications/Product/" + name);
}

std::string fontFile(uint32_t revision, uint32_t headOffset) {
    std::string font = "OTTO" + bigEndian(1, 2) + std::string(6, '\0');
    font += "head" + bigEndian(0, 4) + bigEndian(headOffset, 4) + bigEndian(8, 4);
    font.resize(headOffset);
    return font + bigEndian(0x10000, 4) + bigEndian(revision, 4);
}

std::string colorProfileFile(uint16_t year) {
    std::string profile(24, '\0');
    for (const int field : {int{year}, 3, 5, 10, 20, 59}) {
        profile += bigEndian(field, 2);
    }
    return profile;
}

std::string scriptFile(const std::string& version) {
    return "// @@@SCRIPTVER@@@ tool " + version + "\nconnect('192.168.0.1');\n";
}

}  // namespace test
