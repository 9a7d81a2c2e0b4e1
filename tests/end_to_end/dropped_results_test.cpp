#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#include "tests/host/end_to_end_test.h"
#include "tests/support/files.h"

namespace test {
namespace {

// While armed, a change of mode fails as on a failing disk for an item whose name is `kFailing`.
constexpr std::string_view kFailing = "/tool";
std::atomic<bool> armed = false;

bool failsModeOf(int fd) {
    if (!armed) return false;
    std::array<char, 4096> path{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path.data(), path.size() - 1);
    return length > 0 && std::string_view(path.data(), static_cast<size_t>(length)).ends_with(kFailing);
}

}  // namespace
}  // namespace test

// The library's calls reach this before the system's.
extern "C" __attribute__((visibility("default"))) int fchmod(int fd, mode_t mode) {
    if (test::failsModeOf(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(int, mode_t)>(dlsym(RTLD_NEXT, "fchmod"));
    return real(fd, mode);
}

namespace test {
namespace {

class DroppedResultsTest : public EndToEndTest {
protected:
    SampleProduct product_{.packages = {{"Core", {{"tool", "#!/bin/sh\necho tool\n"}}}}};
};

// A program installed without its mode would fail only at its launch, long after the install said 0.
TEST_F(DroppedResultsTest, AnExtractedFileWhoseModeCannotBeSetFailsTheInstall) {
    armed = true;
    EXPECT_EQ(install(onMedia(product_)), NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM);
    armed = false;
    EXPECT_FALSE(isInstalled(product_));

    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    EXPECT_EQ(modeOf(folderOf(product_) + "/tool") & 0777, 0755u);
}

}  // namespace
}  // namespace test
