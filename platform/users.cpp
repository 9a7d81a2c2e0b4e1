#include "platform/users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <charconv>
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
    User user{record.pw_name, record.pw_uid, record.pw_gid, record.pw_dir};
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

FileAccessAs::FileAccessAs(const User& user)
    : previousGroup_(setfsgid(user.gid)),
      previousUser_(setfsuid(user.uid)),
      // A user who already is `user` may be running under another group; that is no failure.
      switched_(static_cast<uid_t>(setfsuid(kQueryId)) == user.uid &&
                (static_cast<gid_t>(setfsgid(kQueryId)) == user.gid || previousUser_ == user.uid)) {}

FileAccessAs::~FileAccessAs() {
    setfsuid(previousUser_);
    setfsgid(previousGroup_);
}

}  // namespace platform
