// A download into a folder of the user at the machine, which she can rearrange while root works in it.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <tuple>
#include <utility>

#include "download_fixture.h"
#include "platform/handles.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class HerFolderTest : public ScriptedDownloadTest {
protected:
    HerFolderTest() {
        fs::create_directories(vault_);
        fs::permissions(vault_, fs::perms::owner_all);
        writeFile(vault_ + "/secret", "root's own");
        // Where she may look, but not read or write.
        writeFile(secret_, "root's own");
        fs::permissions(secret_, fs::perms::owner_read | fs::perms::owner_write);
        shellAs(eve_, "mkdir " + shellWord(hers_));
    }

    DLEInputStruct into(const std::string& folder) const {
        DLEInputStruct request = input(url_);
        request.targetDirectory = folder;
        return request;
    }

    // She is at the machine, and downloads into a folder of her home.
    const OtherUser eve_ = otherUser();
    const std::string home_ = settleIn(eve_, root());
    const ScopedVariable consoleUser_{"NBTAV_CONSOLE_USER", eve_.name};
    const std::string vault_ = at("vault");
    const std::string secret_ = at("etc/shadow");
    const std::string hers_ = home_ + "/Downloads";
};

TEST_F(HerFolderTest, HerLinkDoesNotTakeTheDownloadIntoRootsFolder) {
    SKIP_UNLESS_ROOT();
    shellAs(eve_, "ln -s " + shellWord(vault_) + " " + shellWord(hers_ + "/downloads"));
    Download download(into(hers_ + "/downloads"));
    EXPECT_THAT(download.run(), Not(Completed()));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(vault_))
        names.push_back(entry.path().filename());
    EXPECT_THAT(names, ElementsAre("secret"));
}

// She stops a download of hers half way and puts a second name of root's file in place of its output, of the
// length that the resume file expects.
TEST_F(HerFolderTest, HerHardLinkAsTheOutputToResumeLeavesRootsFileAlone) {
    SKIP_UNLESS_ROOT();
    const UnprotectedHardLinks unprotected;
    stallAt(2 * kSegment);
    {
        Download download(into(hers_));
        ASSERT_EQ(download->start(), dle_status::Success);
        ASSERT_TRUE(eventually([&] { return download.bytesWritten() == 2 * kSegment; }));
        download->close();
    }
    server_.script(nullptr);
    const std::string partial = hers_ + "/file.kemdownload";
    fs::resize_file(secret_, fs::file_size(partial));
    const std::string before = readFile(secret_);
    fs::remove(partial);
    shellAs(eve_, "ln " + shellWord(secret_) + " " + shellWord(partial));

    Download download(into(hers_));
    EXPECT_THAT(download.run(), Completed());
    EXPECT_EQ(readFile(secret_), before);
    EXPECT_EQ(fs::hard_link_count(secret_), 1u);
    EXPECT_EQ(readFile(hers_ + "/file"), content_);
    struct stat made {};
    ASSERT_EQ(stat((hers_ + "/file").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, eve_.uid);
}

// While root makes the output, she keeps exchanging its name with a second name of root's file.
TEST_F(HerFolderTest, HerHardLinkSwappedInWhileTheOutputIsMadeLeavesRootsFileAlone) {
    SKIP_UNLESS_ROOT();
    const UnprotectedHardLinks unprotected;
    const std::string partial = hers_ + "/file.kemdownload";
    const std::string decoy = hers_ + "/decoy";
    const std::string before = readFile(secret_);
    struct stat secretStatus {};
    ASSERT_EQ(stat(secret_.c_str(), &secretStatus), 0);
    const ino_t secretInode = secretStatus.st_ino;

    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        const gid_t groups[] = {eve_.gid};
        if (setgroups(1, groups) != 0 || setgid(eve_.gid) != 0 || setuid(eve_.uid) != 0) _exit(1);
        // What an exchange left under the decoy's name gives way to a fresh second name of root's file.
        for (struct stat decoyStatus{};;) {
            if (lstat(decoy.c_str(), &decoyStatus) == 0 && decoyStatus.st_ino != secretInode)
                unlink(decoy.c_str());
            std::ignore = linkat(AT_FDCWD, secret_.c_str(), AT_FDCWD, decoy.c_str(), 0);
            renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
        }
    }
    auto stopSwapper = [swapper, stopped = false]() mutable {
        if (std::exchange(stopped, true)) return;
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
    };
    const platform::ScopeGuard whateverHappens([&] { stopSwapper(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int rounds = 0;
    for (; rounds < 200 && std::chrono::steady_clock::now() < end && readFile(secret_) == before; ++rounds) {
        Download(into(hers_)).run();
        fs::remove(hers_ + "/file");
    }
    stopSwapper();
    EXPECT_EQ(readFile(secret_), before) << "after " << rounds << " downloads";
}

}  // namespace
}  // namespace test
