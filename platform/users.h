#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr uid_t kRootUser = 0;
inline constexpr gid_t kRootGroup = 0;

struct User {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;        // ROOT/Users/NAME when the library is confined; it need not exist
    std::string shell = {};  // her login shell, as the user database gives it
};

[[nodiscard]] std::optional<User> userNamed(const std::string& name);
[[nodiscard]] std::optional<User> userWithId(uid_t uid);

// "wheel" and "admin" are group 0 on a system that has no such group.
[[nodiscard]] std::optional<gid_t> groupNamed(const std::string& name);
[[nodiscard]] std::optional<std::string> groupName(gid_t gid);

// The person at the machine: NBTAV_CONSOLE_USER, else the owner of the active seat, else whoever ran sudo,
// else the real user unless that is root.
[[nodiscard]] std::optional<User> consoleUser();

// Whose home the per-user folders lie in: the console user, or the effective user when there is none.
[[nodiscard]] std::optional<User> homeOwner();

// The groups that `user` is a member of, her primary one among them.
std::vector<gid_t> groupsOf(const User& user);

// While it lives, the calling thread accesses and creates files as `user`: her file-system ids and her
// groups. The host's other threads are not affected, and the thread's own are restored when it ends.
class [[nodiscard]] FileAccessAs {
public:
    explicit FileAccessAs(const User& user);
    FileAccessAs(const FileAccessAs&) = delete;
    FileAccessAs& operator=(const FileAccessAs&) = delete;
    ~FileAccessAs();

    // False when the thread lacks the right to become that user.
    explicit operator bool() const { return switched_; }

private:
    std::vector<gid_t> previousGroups_;
    bool groupsChanged_;
    gid_t previousGroup_;
    uid_t previousUser_;
    bool switched_ = false;
};

}  // namespace platform
