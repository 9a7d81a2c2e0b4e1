#include "platform/program_report.h"

#include <unistd.h>

#include <tuple>

#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/path_walk.h"
#include "platform/uuid.h"

namespace platform {

std::optional<ProgramReport> ProgramReport::create(const std::string& fileName) {
    const std::string temporary = temporaryFolder();
    const UniqueFd parent = reachFolder(temporary);
    if (!parent) return std::nullopt;
    PrivateFolder folder = createPrivateFolderAt(parent.get(), newUuid());
    if (!folder) return std::nullopt;
    std::string path = joinPath(joinPath(temporary, folder.name), fileName);
    return ProgramReport(std::move(folder), fileName, std::move(path));
}

ProgramReport::ProgramReport(PrivateFolder folder, std::string fileName, std::string path)
    : folder_(std::move(folder)), fileName_(std::move(fileName)), path_(std::move(path)) {}

ProgramReport::~ProgramReport() {
    // A work folder that stays is swept with the abandoned ones at the next run.
    std::ignore = removePrivateFolder(folder_);
}

std::optional<std::string> ProgramReport::read() const {
    if (!folder_) return std::nullopt;
    const auto file = openItselfAt(folder_.fd.get(), fileName_);
    if (!file) return std::nullopt;
    const struct stat& status = file->status;
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_uid != geteuid()) return std::nullopt;
    return readToEnd(file->fd.get());
}

}  // namespace platform
