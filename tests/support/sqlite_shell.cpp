/*
 * Runs the sqlite3 tool on a database, either once for its output or as a background process that
 * keeps its locks.
 */
#include "tests/support/sqlite_shell.h"

#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/processes.h"

namespace test {
namespace {

// An empty init file keeps the user's own settings out, and -bail ends the tool at the first
// failing statement. Locks are waited for up to 60 seconds.
std::string toolOn(const std::string& file) {
    return "sqlite3 -init /dev/null -batch -bail -cmd '.timeout 60000' " + shellWord(file);
}

}  // namespace

std::string sqlite(const std::string& file, const std::string& statements) {
    return shell(toolOn(file) + " " + shellWord(statements));
}

SqliteLock::SqliteLock(const std::string& file, const std::string& statements)
    : input_(popen((toolOn(file) + " >/dev/null").c_str(), "we")) {
    if (!input_) throw std::runtime_error("cannot start sqlite3");
    const std::string ready = signals_.path() + "/ready";
    // The tool creates the `ready` file only after the statements have run, and a failing one
    // stops it before that. The pipe stays open, so the tool waits for more input and an open
    // transaction keeps its locks.
    std::fprintf(input_, "%s;\n.output '%s'\n", statements.c_str(), ready.c_str());
    std::fflush(input_);
    EXPECT_TRUE(eventually([&] { return exists(ready); })) << statements;
}

}  // namespace test
