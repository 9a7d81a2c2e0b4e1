#include "tests/support/scratch_root.h"

#include <pwd.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

namespace test {
namespace {

namespace fs = std::filesystem;

void assign(const std::string& name, const std::optional<std::string>& value) {
    value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
}

// The part of a System V key that ftok takes from the file; the rest is the project id.
key_t fileBits(key_t key) {
    return key & 0xFFFFFF;
}

// The engine lock is keyed on a root's temporary folder, a log's lock on its file. Keys are too short to try
// every item: one of a large tree would match somebody else's semaphore.
bool mayHaveALock(const fs::path& path) {
    return path.filename() == "tmp" || path.extension() == ".log";
}

// Also makes every folder writable, so that an ordinary user can remove the tree.
void collectKeys(const fs::path& path, std::set<key_t>& keys) {
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(path, ignored);
    if (fs::is_symlink(status)) return;
    if (mayHaveALock(path)) keys.insert(fileBits(ftok(path.c_str(), 1)));
    if (!fs::is_directory(status)) return;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(path, ignored)) {
        collectKeys(entry, keys);
    }
}

void removeSemaphoresKeyedBelow(const fs::path& folder) {
    std::set<key_t> keys;
    collectKeys(folder, keys);

    std::ifstream table("/proc/sysvipc/sem");
    key_t key = 0;
    int id = 0;
    while (table.ignore(std::numeric_limits<std::streamsize>::max(), '\n') >> key >> id) {
        if (key != IPC_PRIVATE && keys.contains(fileBits(key))) semctl(id, 0, IPC_RMID);
    }
}

std::string currentUserName() {
    const passwd* user = getpwuid(geteuid());
    return user ? user->pw_name : "";
}

}  // namespace

void isolateProcess() {
    // A test without a scratch root gets one in which nothing can be made, never the machine's own.
    setenv("NBTAV_ROOT", "/dev/null/no-scratch-root", 1);
    for (const char* name :
         {"http_proxy", "https_proxy", "no_proxy", "HTTPS_PROXY", "NO_PROXY", "SSL_CERT_FILE"}) {
        unsetenv(name);
    }
    // Semaphore keys keep only 16 bits of an inode, so the locks of two scratch roots could coincide. Where
    // the system allows it, this process gets semaphores of its own.
    unshare(CLONE_NEWIPC);
    umask(022);
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* previous = getenv(name_.c_str())) previous_ = previous;
    assign(name_, value);
}

ScopedVariable::~ScopedVariable() {
    assign(name_, previous_);
}

ScratchFolder::ScratchFolder(const fs::path& parent) : path_(fs::canonical(parent) / "nbtav-XXXXXX") {
    if (!mkdtemp(path_.data())) throw std::system_error(errno, std::generic_category(), path_);
    fs::permissions(path_, fs::perms(0755));
}

ScratchFolder::~ScratchFolder() {
    removeSemaphoresKeyedBelow(path_);
    std::error_code error;
    fs::remove_all(path_, error);
    EXPECT_FALSE(error) << path_ << ": " << error.message();
}

ScratchRootTest::ScratchRootTest()
    : rootVariable_("NBTAV_ROOT", root()), consoleUserVariable_("NBTAV_CONSOLE_USER", currentUserName()) {}

}  // namespace test
