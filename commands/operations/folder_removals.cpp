#include "commands/operations/folder_removals.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "commands/generators/path_text.h"
#include "commands/operations/delete_commands.h"
#include "platform/file_tree.h"
#include "platform/path_walk.h"
#include "platform/places.h"

namespace NB {
namespace {

// A few threads keep the disk busy with removals; more would mostly wait for one another in the file system's
// journal.
constexpr unsigned kMostWorkers = 8;

const std::string& pathOf(const NBCommand& command) {
    if (const auto* file = dynamic_cast<const DeleteFileCommand*>(&command)) return file->path().AsNative();
    return dynamic_cast<const DeleteDirectoryCommand&>(command).path().AsNative();
}

// Whether the text of `path` tells which folder holds it: it leaves nothing to the working directory, or to
// a "." or ".." that a lookup would resolve.
bool namesItsFolder(std::string_view path) {
    path = platform::withoutTrailingSlashes(path);
    if (!isAbsolute(path) || path == "/") return false;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (name == "." || name == "..") return false;
        start = end + 1;
    }
    return true;
}

// Puts a folder right before everything below it, which "/" sorting after "-" would not.
struct FolderOrder {
    static int rank(char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; }
    bool operator()(const std::string& a, const std::string& b) const {
        return std::ranges::lexicographical_compare(a, b, {}, rank, rank);
    }
};

// The removals of entries of one folder, which wait until those below that folder have finished.
struct Group {
    std::string folder;
    std::vector<size_t> members;  // indices of the commands
    std::optional<size_t> above;  // the nearest group whose folder holds this one's
    size_t pendingBelow = 0;      // groups whose `above` this is and that have not finished
};

std::vector<Group> groupsOf(std::span<NBCommand* const> commands) {
    std::map<std::string, std::vector<size_t>, FolderOrder> byFolder;
    for (size_t index = 0; index < commands.size(); ++index) {
        byFolder[platform::parentOf(platform::withoutTrailingSlashes(pathOf(*commands[index])))].push_back(
            index);
    }
    // In this order the groups below a folder come right after it, so their holders form a stack.
    std::vector<Group> groups;
    std::vector<size_t> holders;
    for (auto& [folder, members] : byFolder) {
        while (!holders.empty() && !isAtOrBelow(folder, groups[holders.back()].folder))
            holders.pop_back();
        Group& group =
            groups.emplace_back(Group{.folder = folder, .members = std::move(members), .above = {}});
        if (!holders.empty()) {
            group.above = holders.back();
            ++groups[holders.back()].pendingBelow;
        }
        holders.push_back(groups.size() - 1);
    }
    return groups;
}

class Removals {
public:
    Removals(std::span<NBCommand* const> commands, std::vector<Group> groups);

    std::vector<CommandResult> run(const std::function<void(size_t)>& finished);

private:
    void work();
    void runGroup(const Group& group);

    const std::span<NBCommand* const> commands_;
    std::vector<CommandResult> results_;  // each written by the one worker that runs its command
    std::vector<Group> groups_;

    std::mutex mutex_;
    std::condition_variable changed_;  // a group has finished, or become ready
    std::vector<size_t> ready_;
    size_t groupsLeft_;
    size_t finished_ = 0;  // commands
};

Removals::Removals(std::span<NBCommand* const> commands, std::vector<Group> groups)
    : commands_(commands),
      results_(commands.size()),
      groups_(std::move(groups)),
      groupsLeft_(groups_.size()) {
    for (size_t index = 0; index < groups_.size(); ++index) {
        if (groups_[index].pendingBelow == 0) ready_.push_back(index);
    }
}

std::vector<CommandResult> Removals::run(const std::function<void(size_t)>& finished) {
    const size_t workerCount =
        std::min<size_t>({kMostWorkers, std::max(1U, std::thread::hardware_concurrency()), groups_.size()});
    std::vector<std::jthread> workers;
    try {
        while (workers.size() < workerCount)
            workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads only take longer.
    }
    if (workers.empty()) work();

    std::unique_lock lock(mutex_);
    for (size_t told = 0; told < commands_.size();) {
        changed_.wait(lock, [&] { return finished_ != told; });
        told = finished_;
        lock.unlock();
        finished(told);
        lock.lock();
    }
    lock.unlock();
    workers.clear();
    return std::move(results_);
}

void Removals::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !ready_.empty() || groupsLeft_ == 0; });
        if (ready_.empty()) return;
        const Group& group = groups_[ready_.back()];
        ready_.pop_back();
        lock.unlock();
        runGroup(group);
        lock.lock();
        finished_ += group.members.size();
        --groupsLeft_;
        if (group.above && --groups_[*group.above].pendingBelow == 0) ready_.push_back(*group.above);
        changed_.notify_all();
    }
}

// Only in root's own places: in another's, each removal is left to take the walk and its rules.
void Removals::runGroup(const Group& group) {
    const auto folder = platform::reachFolderWithoutLinks(group.folder);
    const bool isOwn = folder && platform::placeOf(folder->status).kind == platform::PlaceKind::Own;
    for (const size_t index : group.members) {
        NBCommand& command = *commands_[index];
        auto* const file = isOwn ? dynamic_cast<DeleteFileCommand*>(&command) : nullptr;
        results_[index] = file ? file->executeIn(folder->fd.get()) : command.execute();
    }
}

std::vector<CommandResult> runOneByOne(std::span<NBCommand* const> commands,
                                       const std::function<void(size_t)>& finished) {
    std::vector<CommandResult> results;
    for (NBCommand* const command : commands) {
        results.push_back(command->execute());
        finished(results.size());
    }
    return results;
}

}  // namespace

bool isFolderRemoval(const NBCommand& command) {
    return dynamic_cast<const DeleteFileCommand*>(&command) ||
           dynamic_cast<const DeleteDirectoryCommand*>(&command);
}

std::vector<CommandResult> runRemovals(std::span<NBCommand* const> commands,
                                       const std::function<void(size_t)>& finished) {
    if (!std::ranges::all_of(commands,
                             [](const NBCommand* command) { return namesItsFolder(pathOf(*command)); })) {
        return runOneByOne(commands, finished);
    }
    return Removals(commands, groupsOf(commands)).run(finished);
}

}  // namespace NB
