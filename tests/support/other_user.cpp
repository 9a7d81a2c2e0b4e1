#include "tests/support/other_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "tests/support/processes.h"

namespace test {
namespace {

constexpr const char* kProtectedHardLinks = "/proc/sys/fs/protected_hardlinks";

std::string readSetting(const char* path) {
    std::ifstream file(path);
    std::string value;
    if (!(file >> value)) throw std::runtime_error(std::string("cannot read ") + path);
    return value;
}

void writeSetting(const char* path, const std::string& value) {
    std::ofstream file(path);
    if (!(file << value << '\n') || !file.flush()) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

OtherUser otherUser(const std::string& name) {
    // Tests of one binary run side by side only in separate processes, and useradd locks its own files.
    static std::mutex making;
    const std::lock_guard lock(making);
    if (!getpwnam(name.c_str())) {
        shell("useradd --no-create-home --shell /usr/sbin/nologin " + shellWord(name) +
              " 2>/dev/null || getent passwd " + shellWord(name) + " >/dev/null");
    }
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

UnprotectedHardLinks::UnprotectedHardLinks() : previous_(readSetting(kProtectedHardLinks)) {
    writeSetting(kProtectedHardLinks, "0");
}

UnprotectedHardLinks::~UnprotectedHardLinks() {
    try {
        writeSetting(kProtectedHardLinks, previous_);
    } catch (...) {
        // Nothing is left to tell: the test that relied on it has ended.
    }
}

}  // namespace test
