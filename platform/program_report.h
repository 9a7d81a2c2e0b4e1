#pragma once

#include <optional>
#include <string>

#include "platform/work_folder.h"

namespace platform {

// A file that a program is asked to write a report into, named on its command line, which everyone can read.
// It lies in a folder of this process's own that nobody else may enter, made afresh below the temporary
// folder, so nobody else can put anything in its place; and it is read only as a program of this process's
// user would have left it. The folder goes with the report.
class ProgramReport {
public:
    // Nothing when the folder cannot be made; errno says why.
    static std::optional<ProgramReport> create(const std::string& fileName);

    ProgramReport(ProgramReport&&) = default;
    ProgramReport& operator=(ProgramReport&&) = default;
    ~ProgramReport();

    const std::string& path() const { return path_; }

    // What the program wrote: only a regular file of this process's user with no other name, opened without
    // following a link. Nothing when there is no such file.
    std::optional<std::string> read() const;

private:
    ProgramReport(PrivateFolder folder, std::string fileName, std::string path);

    PrivateFolder folder_;
    std::string fileName_;
    std::string path_;
};

}  // namespace platform
