#include <filesystem>

#include "download/engine/engine_log.h"
#include "download_fixture.h"
#include "platform/users.h"

namespace test {
namespace {

using namespace testing;
using enum dle_status;

class LibraryTest : public ScratchRootTest {
protected:
    LibraryTest() { dav::DAVLogger::release(); }

    const std::string logs_ = platform::consoleUser()->home + "/Library/Logs";
    DAVLibraryRef library_;
};

TEST_F(LibraryTest, HandsOutDownloadersWhileItIsStartedAndKeepsALog) {
    std::unique_ptr<DAVFileDownloader> downloader;
    EXPECT_EQ(createFileDownloader(library_, downloader), InvalidParameter);
    EXPECT_EQ(initializeDAVLibrary(library_), Success);
    EXPECT_EQ(initializeDAVLibrary(library_), AlreadyInitialized);
    EXPECT_EQ(createFileDownloader(library_, downloader), Success);
    EXPECT_EQ(createFileDownloader(library_, downloader), AlreadyInitialized);
    EXPECT_EQ(closeFileDownloader(downloader), Success);
    EXPECT_EQ(closeFileDownloader(downloader), InvalidParameter);
    EXPECT_EQ(releaseDAVLibrary(library_), Success);
    EXPECT_EQ(releaseDAVLibrary(library_), InvalidParameter);

    EXPECT_THAT(
        readFile(logs_ + "/Brightvale/WUP/KelvoDownload/ZOV.log"),
        AllOf(HasSubstr("DAV Version is 3.0.0.5"), HasSubstr("*End*"), Not(HasSubstr("lib ref already"))));
    EXPECT_EQ(modeOf(logs_ + "/Brightvale/WUP/KelvoDownload") & (S_IWGRP | S_IWOTH), 0u);
}

TEST_F(LibraryTest, TheLogFollowsNoLink) {
    writeFile(at("victim/file"), "untouched");
    for (const auto& [link, target] : {std::pair{"Brightvale", "victim"},
                                       {"Brightvale/WUP/KelvoDownload", "victim"},
                                       {"Brightvale/WUP/KelvoDownload/ZOV.log", "victim/file"}}) {
        const std::filesystem::path path = logs_ + "/" + link;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(at(target), path);
        EXPECT_EQ(initializeDAVLibrary(library_), Success);
        EXPECT_EQ(releaseDAVLibrary(library_), Success);
        std::filesystem::remove(path);

        EXPECT_THAT(treeOf(at("victim")), ElementsAre(Pair("file", "untouched"))) << link;
        EXPECT_EQ(modeOf(at("victim")) & 0777, 0755u) << link;
        EXPECT_EQ(modeOf(at("victim/file")) & 0777, 0644u) << link;
    }
}

}  // namespace
}  // namespace test
