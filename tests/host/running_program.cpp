/*
 * Keeps a copy of /bin/sleep running under a name made from this process's id, and describes it as
 * a conflicting process.
 */
#include "tests/host/running_program.h"

#include <unistd.h>

#include <filesystem>

#include "tests/support/files.h"

namespace test {
namespace {

std::function<int()> sleeperAt(const std::string& path) {
    std::filesystem::copy_file("/bin/sleep", path);
    return [path] { return execl(path.c_str(), "sleep", "infinity", nullptr); };
}

}  // namespace

RunningProgram::RunningProgram(const std::string& folder)
    : name_("editor" + std::to_string(getpid())), process_(sleeperAt(folder + "/" + name_)) {
    const std::string nameFile = "/proc/" + std::to_string(process_.pid()) + "/comm";
    // Until exec succeeds the child still bears its parent's name. Linux cuts this name to 15
    // characters, which "editor" and a pid of seven digits stay within.
    if (!eventually([&] { return readFile(nameFile) == name_ + "\n"; })) {
        throw std::runtime_error(name_ + " does not start");
    }
}

std::string RunningProgram::conflictJson() const {
    return R"({"ConflictingProcess": [{"RegularExpression": "^)" + name_ +
           R"($", "ProcessDisplayName": "Busy Editor"}]})";
}

}  // namespace test
