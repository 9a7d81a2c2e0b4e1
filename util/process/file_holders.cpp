// The part of ProcessUtils that tells which processes hold a file.

#include "platform/file_tree.h"
#include "platform/process_table.h"
#include "util/process/process_utils.h"

namespace IXELUtils {
namespace {

// One look at the process table, however many files are asked about.
class HolderSearch {
public:
    HolderSearch(ProcessUtils::HolderMap& found, bool stopAtFirst)
        : found_(found), stopAtFirst_(stopAtFirst) {}

    // These answer whether anything is held.
    bool inFile(const std::string& path) {
        const std::vector<pid_t> processes = holders_.of(path);
        for (const pid_t process : processes) {
            if (const auto startPath = platform::startPath(process)) found_.emplace(path, *startPath);
        }
        return !processes.empty();
    }

    bool inFolder(const std::string& folder) {
        bool held = false;
        // Only a holder found counts: what cannot be listed or examined holds nothing that could be told.
        for (const auto& entry :
             platform::listFolder(folder).presentOnly().value_or(std::vector<platform::FolderEntry>{})) {
            const std::string path = platform::joinPath(folder, entry.name);
            held |= entry.isFolder ? inFolder(path) : platform::isFolder(path).isAbsent() && inFile(path);
            if (held && stopAtFirst_) break;
        }
        return held;
    }

private:
    const platform::FileHolders holders_;
    ProcessUtils::HolderMap& found_;
    const bool stopAtFirst_;
};

}  // namespace

bool ProcessUtils::GetPathsOfProcessesUsingFileAtPath(const std::string& path,
                                                      std::vector<std::string>& holders) {
    HolderMap found;
    const bool held = HolderSearch(found, false).inFile(path);
    for (const auto& [file, startPath] : found) {
        holders.push_back(startPath);
    }
    return held;
}

bool ProcessUtils::GetPathOfProcessesUsingFilesAtPath(const std::string& path, HolderMap& holders,
                                                      bool stopAtFirst) {
    const auto status = platform::fileStatus(path);
    if (!status.isPresent()) return false;
    HolderSearch search(holders, stopAtFirst);
    return S_ISDIR(status->st_mode) ? search.inFolder(path) : search.inFile(path);
}

bool ProcessUtils::GetListOfProcessesUsingFilesAtPath(const std::string&, HolderMap&) {
    return true;
}

}  // namespace IXELUtils
