#include "commands/generators/third_party_installer.h"

#include <optional>

#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

bool climbsOut(const std::string& relativePath) {
    return ("/" + relativePath + "/").find("/../") != std::string::npos;
}

std::optional<std::string> makePreservationFolder(const NBProperty& bag) {
    const std::string& sapCode = bag.getProperty("sapcode");
    const std::string& name = bag.getProperty("name");
    if (climbsOut(sapCode) || climbsOut(name)) return std::nullopt;

    std::string folder;
    if (!FileUtils::GetDirectoryPath(FileUtils::PathType::Kelvo, folder)) return std::nullopt;
    FileUtils::AppendPath(folder, "Installers/ThirdParty");
    FileUtils::AppendPath(folder, sapCode);
    FileUtils::AppendPath(folder, name);
    if (!FileUtils::CreateDirectoryAtPath(folder)) return std::nullopt;
    return folder;
}

// A bundle replaces its earlier copy whole. A link would lead nowhere once the package's files are gone.
bool copyInto(const std::string& folder, const std::string& program) {
    const std::string name = platform::nameOf(program);
    if (name == "." || name == ".." || name == "/") return false;

    const auto source = platform::realPath(program);
    if (!source.isPresent()) {
        errno = source.whyNotPresent();
        return false;
    }
    return platform::replaceWithCopy(*source, platform::joinPath(folder, name));
}

std::string commandLineOf(const RunProgramItem& installer) {
    std::string text = "CommandLineArguments: ";
    for (const std::string& argument : installer.arguments) {
        text += argument + " ";
    }
    text += "\nSuccessExitCodes: ";
    for (const int code : installer.successExitCodes) {
        text += std::to_string(code) + " ";
    }
    return text;
}

}  // namespace

CommandResult preserveThirdPartyInstaller(const RunProgramItem& installer, const NBProperty& bag) {
    const std::optional<std::string> folder = makePreservationFolder(bag);
    if (!folder) return CommandResult::SourceMissing;

    const bool preserved = copyInto(*folder, installer.path) &&
                           FileUtils::CreateFileWithContentAtPath(platform::joinPath(*folder, "commands.txt"),
                                                                  commandLineOf(installer));
    return preserved ? CommandResult::Success : CommandResult::CopyFailed;
}

}  // namespace NB
