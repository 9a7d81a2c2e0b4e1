#include "commands/operations/run_program_command.h"

#include <climits>
#include <optional>

#include "platform/program_report.h"
#include "util/process/process_utils.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

namespace ProcessUtils = IXELUtils::ProcessUtils;

constexpr unsigned long kNoExitStatus = ULONG_MAX;

// The one installer that can explain its failure in a file.
bool explainsItsFailure(const std::string& program) {
    return program.find("Pravix/Setup") != std::string::npos;
}

}  // namespace

RunProgramCommand::RunProgramCommand(RunProgramItem program, std::string reverse)
    : BasicCommand("RunProgramCommand", NBCommandType::RunProgram),
      program_(std::move(program)),
      reverse_(std::move(reverse)) {}

CommandResult RunProgramCommand::execute() {
    const std::string& path = program_.path;
    if (path.empty()) return CommandResult::Success;

    std::vector<std::string> arguments = program_.arguments;
    std::optional<platform::ProgramReport> analysisFile;
    if (explainsItsFailure(path)) {
        analysisFile = platform::ProgramReport::create(StringUtils::GUIDString());
        if (analysisFile) {
            arguments.push_back("--analyticsFilePath=" + analysisFile->path());
        } else {
            log().warn("Unable to make a folder for the analysis file of \"%s\"", path);
        }
    }

    log().debug("Running program \"%s\"", path);
    for (const std::string& argument : arguments) {
        log().debug("Argument: %s", argument);
    }

    const auto launch =
        program_.runInUserMode ? ProcessUtils::LaunchProcessDeElevated : ProcessUtils::LaunchProcess;
    unsigned long launchError = 0;
    unsigned long exitStatus = kNoExitStatus;
    // False also for one that was ended at its time limit, which has an exit status and fails with it.
    const bool ran =
        launch(path, arguments, launchError, /*wait=*/true, exitStatus, /*bringToFront=*/false, nullptr);
    if (!ran && exitStatus == kNoExitStatus) {
        log().warn("Unable to run program \"%s\"", path);
        return fail(launchError);
    }

    const int exitCode = static_cast<int>(exitStatus);
    log().debug("Completed program \"%s\": ExitCode: %d", path, exitCode);
    const std::set<int>& accepted = program_.successExitCodes;
    if (ran && (accepted.empty() || accepted.contains(exitCode))) return CommandResult::Success;

    if (auto analysis = analysisFile ? analysisFile->read() : std::nullopt) {
        errorDetail().detailText = std::move(*analysis);
    }
    log().warn("Program \"%s\" failed with exit code: %d", path, exitCode);
    return fail(exitStatus);
}

CommandResult RunProgramCommand::fail(unsigned long number) {
    errorDetail().filePath = program_.path;
    errorDetail().errorText = std::to_string(number);
    return CommandResult::ProgramFailed;
}

bool RunProgramCommand::getReverseCommandString(std::string& element) const {
    if (!reverse_.empty()) element = reverse_;
    return true;
}

}  // namespace NB
