#include "platform/users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/settings.h"

namespace platform {
namespace {

// setfsuid and setfsgid report no failure; given an invalid id they tell the current one.
constexpr uid_t kQueryId = static_cast<uid_t>(-1);

// Runs one of the getpw*_r and getgr*_r functions and converts the record that it finds.
template <class Key, class Record, class Convert>
auto lookUp(int (*find)(Key, Record*, char*, size_t, Record**), Key key, Convert convert)
    -> std::optional<decltype(convert(Record{}))> {
    Record record{};
    Record* found = nullptr;
    std::vector<char> buffer(1024);
    while (find(key, &record, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found) return std::nullopt;
    return convert(record);
}

User toUser(const passwd& record) {
    User user{record.pw_name, record.pw_uid, record.pw_gid, record.pw_dir, record.pw_shell};
    if (settings::isConfined()) user.home = joinPath(settings::machineRoot(), "Users/" + user.name);
    return user;
}

std::optional<User> userWithLeadingId(std::string_view text) {
    uid_t uid = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), uid).ec != std::errc{}) return std::nullopt;
    return userWithId(uid);
}

std::optional<User> activeSeatOwner() {
    constexpr std::string_view kKey = "\nACTIVE_UID=";
    const std::string seat = readFile("/run/systemd/seats/seat0").value_or("");
    const size_t at = seat.find(kKey);
    if (at == std::string::npos) return std::nullopt;
    return userWithLeadingId(std::string_view(seat).substr(at + kKey.size()));
}

// Enough for nearly everyone; a longer list is asked for again.
constexpr size_t kFewGroups = 32;

std::vector<gid_t> threadGroups() {
    std::vector<gid_t> groups(kFewGroups);
    int count = 0;
    while ((count = getgroups(static_cast<int>(groups.size()), groups.data())) < 0 && errno == EINVAL) {
        groups.resize(groups.size() * 2);
    }
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    return groups;
}

bool setThreadGroups(const std::vector<gid_t>& groups) {
    return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

}  // namespace

std::optional<User> userNamed(const std::string& name) {
    return lookUp(getpwnam_r, name.c_str(), toUser);
}

std::optional<User> userWithId(uid_t uid) {
    return lookUp(getpwuid_r, uid, toUser);
}

std::optional<gid_t> groupNamed(const std::string& name) {
    const auto gid = lookUp(getgrnam_r, name.c_str(), [](const group& record) { return record.gr_gid; });
    if (!gid && (name == "wheel" || name == "admin")) return kRootGroup;
    return gid;
}

std::optional<std::string> groupName(gid_t gid) {
    return lookUp(getgrgid_r, gid, [](const group& record) { return std::string(record.gr_name); });
}

std::optional<User> consoleUser() {
    if (const auto name = settings::consoleUserName()) return userNamed(*name);
    if (auto user = activeSeatOwner()) return user;
    if (auto user = userWithLeadingId(settings::sudoUserId().value_or(""))) return user;
    if (getuid() != kRootUser) return userWithId(getuid());
    return std::nullopt;
}

std::optional<User> homeOwner() {
    auto user = consoleUser();
    return user ? user : userWithId(geteuid());
}

std::vector<gid_t> groupsOf(const User& user) {
    // Looking them up reads the group database, and a user's groups do not change while the library runs.
    static std::mutex guard;
    static std::map<std::pair<uid_t, std::string>, std::vector<gid_t>> known;
    const std::lock_guard lock(guard);
    const auto key = std::pair(user.uid, user.name);
    if (const auto found = known.find(key); found != known.end()) return found->second;

    std::vector<gid_t> groups(kFewGroups);
    int count = static_cast<int>(groups.size());
    while (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        groups.resize(std::max(static_cast<size_t>(count), groups.size() * 2));
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<size_t>(count));
    return known.emplace(key, std::move(groups)).first->second;
}

// glibc's setgroups changes every thread of the process; the system call changes the calling one only.
FileAccessAs::FileAccessAs(const User& user)
    : previousGroups_(threadGroups()),
      groupsChanged_(setThreadGroups(groupsOf(user))),
      previousGroup_(static_cast<gid_t>(setfsgid(user.gid))),
      previousUser_(static_cast<uid_t>(setfsuid(user.uid))) {
    // A user who already is `user` may be running under other groups; that is no failure.
    const bool already = previousUser_ == user.uid;
    switched_ = static_cast<uid_t>(setfsuid(kQueryId)) == user.uid &&
                (already || (groupsChanged_ && static_cast<gid_t>(setfsgid(kQueryId)) == user.gid));
}

FileAccessAs::~FileAccessAs() {
    setfsuid(previousUser_);
    setfsgid(previousGroup_);
    if (groupsChanged_) setThreadGroups(previousGroups_);
}

}  // namespace platform
