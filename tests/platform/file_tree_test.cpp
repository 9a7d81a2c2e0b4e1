/*
 * Puts six questions about one path, from its status to its listing, and checks that they agree on
 * present, absent or a fault that carries an errno. A scratch root with a file, a folder and a
 * looping link supplies a path for each answer. The second test expects the same three answers
 * when asking whether one path lies inside another.
 */
#include "platform/file_tree.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

// A link that leads to itself leaves every name below it unanswerable (ELOOP), as a failing disk leaves every
// name on it (EIO); a missing name and a name below a file are absent.
class Questions : public test::ScratchRootTest {
protected:
    void SetUp() override {
        test::writeFile(at("file"), "bytes");
        std::filesystem::create_directory(at("folder"));
        // The relative target is looked up beside the link, so it resolves to itself and the
        // kernel gives up with ELOOP.
        ASSERT_EQ(symlink("loop", at("loop").c_str()), 0);
    }
};

TEST_F(Questions, OnlyAMissingItemIsAbsentAndAFaultKeepsItsErrno) {
    // Present and absent both carry fault 0: the system's ENOENT for missing and ENOTDIR for
    // file/below must not come through as faults.
    const struct {
        const char* name;
        bool present;
        int fault;
    } cases[] = {
        {"folder", true, 0},
        {"missing", false, 0},
        {"file/below", false, 0},
        {"loop/below", false, ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = at(c.name);
        const Answer<FileStatus> link = linkStatus(path);
        const Answer<FileStatus> led = fileStatus(path);
        const Presence folder = isFolder(path);
        const Presence realFolder = isRealFolder(path);
        const Answer<std::string> real = realPath(path);
        const Answer<std::vector<FolderEntry>> listing = listFolder(path);

        EXPECT_EQ(link.fault(), c.fault);
        EXPECT_EQ(led.fault(), c.fault);
        EXPECT_EQ(folder.fault(), c.fault);
        EXPECT_EQ(realFolder.fault(), c.fault);
        EXPECT_EQ(real.fault(), c.fault);
        EXPECT_EQ(listing.fault(), c.fault);
        for (const bool present : {link.isPresent(), led.isPresent(), folder.isPresent(),
                                   realFolder.isPresent(), real.isPresent(), listing.isPresent()}) {
            EXPECT_EQ(present, c.present);
        }
    }
}

TEST_F(Questions, WhetherAPathLiesInsideAFolderIsNotGuessedWhereTheWayCannotBeTold) {
    // Neither new nor entry exists; a path need not exist to lie inside.
    EXPECT_TRUE(liesInside(at("folder/new/entry"), at("folder")).isPresent());
    EXPECT_TRUE(liesInside(at("file"), at("folder")).isAbsent());
    EXPECT_TRUE(liesInside(at("folder/entry"), at("file")).isAbsent());
    EXPECT_EQ(liesInside(at("loop/below/entry"), at("folder")).fault(), ELOOP);
    // Now the folder is behind the loop, not the path, and the fault must still come through.
    EXPECT_EQ(liesInside(at("folder/entry"), at("loop/below")).fault(), ELOOP);
}

}  // namespace
}  // namespace platform
