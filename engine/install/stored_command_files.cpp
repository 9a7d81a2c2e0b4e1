#include "engine/install/stored_command_files.h"

#include <cerrno>
#include <optional>
#include <tuple>
#include <utility>

#include "commands/determined_properties.h"
#include "commands/literal_brackets.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/database/target_folder_list.h"
#include "engine/model/product.h"
#include "platform/io.h"
#include "util/files/file_utils.h"
#include "util/log/host_log.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;
using IXELUtils::XMLParser;

constexpr HostLog kLog("InstallHelper");

struct Wording {
    const char* folder;
    const char* noun;
    const char* capitalNoun;
};

Wording wordingOf(StoredFileKind kind) {
    return kind == StoredFileKind::Uninstall ? Wording{"uninstallXml", "uninstall", "Uninstall"}
                                             : Wording{"repairXml", "repair", "Repair"};
}

NBProperty withoutLastingTokens(const NBProperty& bag) {
    NBProperty passing = bag;
    passing.removeProperty("INSTALLDIR");
    for (const auto& [key, value] : bag.getAllProperties()) {
        if (NBCommonUtils::IsDeterminedFolderKey(key)) passing.removeProperty(key);
    }
    return passing;
}

// The path relative to the token, if it is the install directory or lies in it.
std::optional<std::string> withInstallDirToken(const std::string& path, const std::string& installDirectory) {
    if (installDirectory.empty()) return std::nullopt;
    for (const std::string& spelling : {installDirectory, escapeBrackets(installDirectory)}) {
        if ((path + "/").starts_with(spelling + "/")) return "[INSTALLDIR]" + path.substr(spelling.size());
    }
    return std::nullopt;
}

// A <Package> document that holds only commands.
class CommandDocument {
public:
    CommandDocument() {
        XMLParser::Node root{};
        if (document_.initWithXMLString("<Package/>") && document_.getRootNode(root)) {
            document_.addChildToNode("Commands", "", root, commands_);
        }
    }

    void addDeletion(const AssetItem& file);
    void addElement(const std::string& xml, const std::string& installDirectory);

    bool getText(std::string& text) const { return commands_ && document_.getXMLString(text); }

private:
    XMLParser document_;
    XMLParser::Node commands_{};
};

void CommandDocument::addDeletion(const AssetItem& file) {
    const bool isFolder = file.flags.has(AssetFlag::Directory);
    XMLParser::Node element{};
    if (!document_.addChildToNode(isFolder ? "DeleteDirectory" : "DeleteFile", "", commands_, element)) {
        return;
    }

    const std::string target = StringUtils::StringFindAndReplace(file.target, "\r", ":x0D");
    if (!document_.addAttributeToNode(element, "target", target)) {
        kLog.warn("The name '%s' cannot be stored as XML, so uninstalling will leave it behind", target);
        document_.deleteNode(element);
        return;
    }
    if (isFolder && file.flags.has(AssetFlag::RecursiveDelete)) {
        document_.addAttributeToNode(element, "isRecursiveDelete", "true");
    }
    if (file.flags.has(AssetFlag::UserPreferences)) {
        document_.addAttributeToNode(element, "isUserPreferences", "true");
    }
}

void CommandDocument::addElement(const std::string& xml, const std::string& installDirectory) {
    XMLParser element;
    XMLParser::Node root{};
    if (!element.initWithXMLString(xml) || !element.getRootNode(root)) return;

    // Value by value, because the markup escapes characters that a folder's name may hold.
    const std::string everyValue = "(//@* | //*[not(*)])";
    std::vector<std::string> values;
    element.stringValueListForXQuery(everyValue, values);
    for (size_t i = 0; i < values.size(); ++i) {
        if (const auto portable = withInstallDirToken(values[i], installDirectory)) {
            element.setValueForXQuery(everyValue + "[" + std::to_string(i + 1) + "]", *portable);
        }
    }
    document_.addChildToNode(root, commands_);
}

bool buildText(const FileList& files, const std::vector<std::string>& elements,
               const std::string& installDirectory, std::string& text) {
    CommandDocument document;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        document.addDeletion(*file);
    }
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        document.addElement(*element, installDirectory);
    }
    return document.getText(text);
}

}  // namespace

std::string storedCommandFolder(StoredFileKind kind) {
    std::string folder;
    FileUtils::GetDirectoryPath(FileUtils::PathType::Kelvo, folder);
    return JoinPath(JoinPath(folder, "Installers"), wordingOf(kind).folder);
}

std::string storedCommandFilePath(const NBTAVPackage& package, StoredFileKind kind) {
    const std::string folder = storedCommandFolder(kind);
    // Where the folder cannot be made, the write into it fails and says so.
    std::ignore = FileUtils::CreateDirectoryAtPath(folder);
    return JoinPath(folder, package.getAPPGUID() + "_" + package.name() + "_" + package.version() + ".tavx");
}

void settleTargets(const NBProperty& bag, std::set<std::string>& targets, FileList& files) {
    const NBProperty passing = withoutLastingTokens(bag);

    FileList settledFiles;
    for (AssetItem file : files) {
        if (!isInstalledPath(file.target)) continue;
        passing.expand(file.target);
        if (isInstalledPath(file.target)) settledFiles.insert(settledFiles.end(), std::move(file));
    }
    std::set<std::string> settledTargets;
    for (const std::string& target : targets) {
        if (std::string path = passing.expand(target); isInstalledPath(path)) {
            settledTargets.insert(std::move(path));
        }
    }
    files = std::move(settledFiles);
    targets = std::move(settledTargets);
}

StoredCommandFile writeStoredCommandFile(const NBTAVPackage& package, StoredFileKind kind,
                                         const FileList& files, const std::vector<std::string>& elements) {
    const Wording words = wordingOf(kind);
    const std::string path = storedCommandFilePath(package, kind);

    std::string text;
    if (!buildText(files, elements, package.parent().installDirectory(), text)) {
        throw failure(kLog, NBTAV_ERROR_WRITE_XML, "%s xml is corrupt at path '%s'", words.capitalNoun, path);
    }
    if (!FileUtils::CreateFileWithContentAtPath(path, text)) {
        const int error = errno;
        throw failure(kLog, NBTAV_ERROR_WRITE_XML, "Failed in writting %s xml at path '%s': %s", words.noun,
                      path, platform::errorText(error));
    }
    kLog.debug("Written Package %s commands at tavx '%s'", words.noun, path);

    // The digest is of the text as it will be read when the file is needed.
    if (!FileUtils::LoadContentOfFileAtPath(path, text)) {
        const int error = errno;
        throw failure(kLog, NBTAV_ERROR_WRITE_XML, "Unable to load %s data '%s' again after writing it: %s",
                      words.capitalNoun, path, platform::errorText(error ? error : EILSEQ));
    }
    return {path, GetSHA1Hash(text)};
}

std::string deleteStoredCommandFile(const NBTAVPackage& package, StoredFileKind kind, const HostLog& log) {
    const std::string& path =
        kind == StoredFileKind::Uninstall ? package.uninstallTAVX.path : package.repairTAVX.path;
    if (path.empty() || FileUtils::DeleteFileAtPath(path)) return path;
    const int error = errno;
    throw failure(log, machineFaultStatus(error).value_or(NBTAV_ERROR_UNEXPECTED),
                  "Failed to delete the stored commands '%s' of package %s: %s", path,
                  package.getPackageString(), platform::errorText(error));
}

}  // namespace NB
