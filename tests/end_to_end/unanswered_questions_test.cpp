#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>

#include "tests/host/end_to_end_test.h"

namespace test {
namespace {

using testing::IsEmpty;

// Questions about the items below a folder that a test chooses fail as on a failing disk: every status call
// there answers EIO, while opening, reading and removing still work.
class FailingQuestions {
public:
    // An empty folder lets every call through again.
    void below(const std::string& folder) {
        const std::lock_guard lock(mutex_);
        folder_ = folder;
    }

    bool fails(int at, const char* path) const {
        const std::lock_guard lock(mutex_);
        if (folder_.empty() || !path) return false;
        std::string full = path;
        if (!full.starts_with('/') && at != AT_FDCWD) {
            std::error_code error;
            full = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(at), error).string() +
                   "/" + full;
        }
        return (full + "/").starts_with(folder_ + "/");
    }

private:
    mutable std::mutex mutex_;
    std::string folder_;
};

FailingQuestions failingQuestions;

int statusAt(int at, const char* path, struct stat* status, int flags) {
    if (failingQuestions.fails(at, path)) {
        errno = EIO;
        return -1;
    }
    using Call = int (*)(int, const char*, struct stat*, int);
    static const auto real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "fstatat"));
    return real(at, path, status, flags);
}

}  // namespace
}  // namespace test

// The library's calls reach these before the system's.
extern "C" __attribute__((visibility("default"))) int fstatat(int at, const char* path, struct stat* status,
                                                              int flags) {
    return test::statusAt(at, path, status, flags);
}

namespace test {
namespace {

class UnansweredQuestionsTest : public EndToEndTest {
protected:
    SampleProduct product_{.packages = {{"Core", {{"tool", "bytes"}, {"Resources/help", "text"}}}}};
};

// Neither "absent" nor "present": the uninstall stops with the machine's status before it drops a record,
// and finishes once the disk answers again.
TEST_F(UnansweredQuestionsTest, AnUninstallOnADiskThatCannotTellFailsAndFinishesLater) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    const Tree installed = filesOf(product_);

    failingQuestions.below(folderOf(product_));
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM);
    failingQuestions.below("");
    EXPECT_TRUE(isInstalled(product_));
    EXPECT_EQ(filesOf(product_), installed);

    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(isInstalled(product_));
    EXPECT_THAT(leftovers(), IsEmpty());
}

}  // namespace
}  // namespace test
