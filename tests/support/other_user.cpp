#include "tests/support/other_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "tests/support/processes.h"

namespace test {
namespace {

constexpr const char* kProtectedHardLinks = "/proc/sys/fs/protected_hardlinks";
constexpr const char* kUsersLockFile = "/run/nbtav-tests-users.lock";

std::string readSetting(const char* path) {
    std::ifstream file(path);
    std::string value;
    if (!(file >> value)) throw std::runtime_error(std::string("cannot read ") + path);
    return value;
}

void writeSetting(const char* path, const std::string& value) {
    std::ofstream file(path);
    if (!(file << value << '\n') || !file.flush())
        throw std::runtime_error(std::string("cannot write ") + path);
}

// An exclusive lock that every test process on the machine shares, held while it lives.
class MachineLock {
public:
    explicit MachineLock(const char* path) : fd_(open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("cannot lock " + std::string(path));
        }
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    ~MachineLock() { close(fd_); }

private:
    int fd_;
};

}  // namespace

OtherUser otherUser(const std::string& name) {
    // Test processes run side by side, and two of them may meet a user that is not there yet: two useradd runs
    // for one name rewrite the user database over each other and her uid changes under a running test. So the
    // look and the making happen under one lock that every test process takes.
    const MachineLock lock(kUsersLockFile);
    if (!getpwnam(name.c_str()))
        shell("useradd --no-create-home --shell /usr/sbin/nologin " + shellWord(name));
    const passwd* record = getpwnam(name.c_str());
    if (!record) throw std::runtime_error("no user " + name);
    return {name, record->pw_uid, record->pw_gid};
}

std::string shellAs(const OtherUser& user, const std::string& command) {
    return shell("setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid) +
                 " --clear-groups --inh-caps=-all -- /bin/sh -c " + shellWord(command));
}

std::string settleIn(const OtherUser& user, const std::string& machineRoot) {
    constexpr mode_t kOpenToAll = 0755;
    constexpr mode_t kSharedByAll = 01777;
    const std::string home = machineRoot + "/Users/" + user.name;
    const std::string shared = machineRoot + "/Users/Shared";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(shared);
    if (chmod(machineRoot.c_str(), kOpenToAll) != 0 || chown(home.c_str(), user.uid, user.gid) != 0 ||
        chmod(shared.c_str(), kSharedByAll) != 0) {
        throw std::runtime_error("cannot settle " + user.name + " in " + machineRoot);
    }
    return home;
}

// Tests run side by side in processes of their own, so the setting's owners are counted across processes: a
// record, under a lock, of the machine's own value and of the processes that have the guard turned off. The
// last of them to end puts the value back; one that died without ending is dropped from the record when
// the next one looks.
class HardLinkGuards {
public:
    HardLinkGuards() : lock_(kLockFile) {
        std::ifstream record(kRecord);
        record >> original_;
        for (pid_t pid = 0; record >> pid;) {
            if (kill(pid, 0) == 0 || errno == EPERM) holders_.insert(pid);
        }
        if (original_.empty() || holders_.empty()) original_ = readSetting(kProtectedHardLinks);
    }
    HardLinkGuards(const HardLinkGuards&) = delete;
    HardLinkGuards& operator=(const HardLinkGuards&) = delete;

    void join() {
        holders_.insert(getpid());
        save();
        writeSetting(kProtectedHardLinks, "0");
    }

    void leave() {
        if (const auto own = holders_.find(getpid()); own != holders_.end()) holders_.erase(own);
        if (!holders_.empty()) return save();
        writeSetting(kProtectedHardLinks, original_);
        std::filesystem::remove(kRecord);
    }

private:
    static constexpr const char* kLockFile = "/run/nbtav-tests-hard-links.lock";
    static constexpr const char* kRecord = "/run/nbtav-tests-hard-links";

    void save() const {
        std::ofstream record(kRecord, std::ios::trunc);
        record << original_ << '\n';
        for (const pid_t pid : holders_) {
            record << pid << '\n';
        }
        if (!record.flush()) throw std::runtime_error("cannot write " + std::string(kRecord));
    }

    MachineLock lock_;
    std::string original_;
    std::multiset<pid_t> holders_;  // a process once for each guard it holds
};

UnprotectedHardLinks::UnprotectedHardLinks() {
    HardLinkGuards().join();
}

UnprotectedHardLinks::~UnprotectedHardLinks() {
    try {
        HardLinkGuards().leave();
    } catch (...) {
        // Nothing is left to tell: the test that relied on it has ended.
    }
}

}  // namespace test
