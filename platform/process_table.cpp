#include "platform/process_table.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <sstream>

#include "platform/file_tree.h"
#include "platform/io.h"

namespace platform {
namespace {

std::string entryOf(pid_t process, const std::string& name) {
    return "/proc/" + std::to_string(process) + "/" + name;
}

// The entries of a folder that are named by a number, in ascending order.
std::optional<std::vector<int>> numbersIn(const std::string& folder) {
    // A process that ended while it was looked at has no entries; /proc has no other faults to tell.
    const auto entries = listFolder(folder);
    if (!entries.isPresent()) return std::nullopt;

    std::vector<int> numbers;
    for (const FolderEntry& entry : *entries) {
        int number = 0;
        if (std::from_chars(entry.name.data(), entry.name.data() + entry.name.size(), number).ec ==
            std::errc{}) {
            numbers.push_back(number);
        }
    }
    std::ranges::sort(numbers);
    return numbers;
}

// What follows `label` at the start of a line.
const char* fieldOf(const std::string& status, const std::string& label) {
    const size_t at = status.find("\n" + label);
    return at == std::string::npos ? "" : status.c_str() + at + 1 + label.size();
}

std::optional<Process> describe(pid_t id) {
    const auto status = readFile(entryOf(id, "status"));
    auto name = readFile(entryOf(id, "comm"));
    if (!status || !name) return std::nullopt;
    if (name->ends_with('\n')) name->pop_back();

    char state = '\0';
    int threads = 0;
    uid_t effectiveUser = 0;
    if (sscanf(fieldOf(*status, "State:"), " %c", &state) != 1 ||
        sscanf(fieldOf(*status, "Threads:"), "%d", &threads) != 1 ||
        sscanf(fieldOf(*status, "Uid:"), "%*u %u", &effectiveUser) != 1) {
        return std::nullopt;
    }
    // The state is that of the first thread, which others may outlive.
    if ((state == 'Z' || state == 'X') && threads <= 1) return std::nullopt;
    return Process{id, *name, effectiveUser};
}

// The kernel leaves the path on the process's stack and its address in the auxiliary vector. The first
// argument would not do: it is whatever the parent chose, and many programs overwrite it.
std::optional<std::string> pathGivenToExec(pid_t process) {
    const UniqueFd vector(open(entryOf(process, "auxv").c_str(), O_RDONLY | O_CLOEXEC));
    ElfW(auxv_t) entry{};
    while (entry.a_type != AT_EXECFN) {
        if (readUpTo(vector.get(), {reinterpret_cast<char*>(&entry), sizeof entry}) != sizeof entry) {
            return std::nullopt;
        }
    }

    // A single read: the stack ends right behind the path, and a second one would fail.
    const UniqueFd memory(open(entryOf(process, "mem").c_str(), O_RDONLY | O_CLOEXEC));
    std::array<char, PATH_MAX + 1> path{};
    if (pread(memory.get(), path.data(), PATH_MAX, static_cast<off_t>(entry.a_un.a_val)) <= 0 ||
        !path.front()) {
        return std::nullopt;
    }
    return path.data();
}

}  // namespace

std::optional<std::vector<Process>> processTable() {
    // With no /proc mounted the folder is there, but lacks even the caller.
    const auto ids = numbersIn("/proc");
    if (!ids || ids->empty()) return std::nullopt;

    std::vector<Process> table;
    for (const pid_t id : *ids) {
        if (auto process = describe(id)) table.push_back(std::move(*process));
    }
    return table;
}

std::optional<std::string> executablePath(pid_t process) {
    constexpr std::string_view kDeleted = " (deleted)";
    auto path = linkText(entryOf(process, "exe"));
    if (path && path->ends_with(kDeleted)) path->resize(path->size() - kDeleted.size());
    return path;
}

std::optional<std::string> startPath(pid_t process) {
    auto path = pathGivenToExec(process);
    return path ? path : executablePath(process);
}

FileHolders::FileHolders() {
    for (const pid_t process : numbersIn("/proc").value_or(std::vector<int>{})) {
        addFileAt(entryOf(process, "exe"), process);
        addOpenFiles(process);
        addMappedFiles(process);
    }
}

std::vector<pid_t> FileHolders::of(const std::string& path) const {
    // An item that cannot be examined has no holder that could be told apart.
    const auto status = fileStatus(path);
    if (!status.isPresent()) return {};
    const auto found = holders_.find({status->st_dev, status->st_ino});
    return found == holders_.end() ? std::vector<pid_t>{} : found->second;
}

void FileHolders::add(FileId file, pid_t process) {
    std::vector<pid_t>& holders = holders_[file];
    if (holders.empty() || holders.back() != process) holders.push_back(process);
}

void FileHolders::addFileAt(const std::string& path, pid_t process) {
    // AT_STATX_DONT_SYNC: a file that someone holds on a dead network volume must not stall the scan.
    struct statx status;
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &status) != 0) return;
    add({makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino}, process);
}

void FileHolders::addOpenFiles(pid_t process) {
    for (const int fd : numbersIn(entryOf(process, "fd")).value_or(std::vector<int>{})) {
        addFileAt(entryOf(process, "fd/" + std::to_string(fd)), process);
    }
}

void FileHolders::addMappedFiles(pid_t process) {
    // The listed device numbers differ from those of stat on overlays and subvolumes, so the paths are used.
    std::istringstream mappings(readFile(entryOf(process, "maps")).value_or(""));
    std::string previous;
    for (std::string line; std::getline(mappings, line);) {
        const std::string path = line.substr(std::min(line.find('/'), line.size()));
        if (!path.empty() && path != previous) addFileAt(entryOf(process, "root" + path), process);
        previous = path;
    }
}

pid_t currentThreadId() {
    return gettid();
}

}  // namespace platform
