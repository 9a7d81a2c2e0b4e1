/*
 * Checks that opening accepts only a regular file with a single name and that creating never takes
 * over a name already in use. Each refusal must give its own errno and leave the other file
 * untouched. The last test also tells an open file from a newer one under the same name.
 */
#include "platform/plain_files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class PlainFiles : public test::ScratchRootTest {
protected:
    PlainFiles() {
        test::writeFile(at("file"), "content");
        test::writeFile(at("elsewhere"), "not to be touched");
    }
};

// Whatever stands at the name in the place of a plain file is refused, and left as it was, before anything
// is written or cut.
TEST_F(PlainFiles, OnlyARegularFileWithOneNameIsOpened) {
    fs::create_symlink(at("elsewhere"), at("link"));
    // This gives the inode two names, and the link count is what EMLINK answers to.
    fs::create_hard_link(at("elsewhere"), at("second name"));
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    fs::create_directory(at("folder"));

    const std::pair<const char*, int> cases[] = {
        {"file", 0},      {"link", ELOOP},    {"second name", EMLINK},
        {"pipe", EINVAL}, {"folder", EISDIR}, {"absent", ENOENT},
    };
    for (const auto& [name, error] : cases) {
        errno = 0;
        // O_TRUNC makes a late check visible: the plain file ends up empty, while a refused one
        // must keep its content.
        const UniqueFd file = openPlainFile(at(name), O_RDWR | O_TRUNC);
        EXPECT_EQ(file ? 0 : errno, error) << name;
    }
    EXPECT_EQ(test::readFile(at("file")), "");
    EXPECT_EQ(test::readFile(at("elsewhere")), "not to be touched");
}

TEST_F(PlainFiles, ANewFileIsMadeOnlyWhereNothingIs) {
    // A create that followed this link would make the missing target, which is checked below.
    fs::create_symlink(at("nowhere"), at("dangling"));
    for (const char* name : {"file", "dangling"}) {
        errno = 0;
        EXPECT_FALSE(createFile(at(name), 0600)) << name;
        EXPECT_EQ(errno, EEXIST) << name;
    }
    EXPECT_FALSE(fs::exists(at("nowhere")));

    const UniqueFd made = createFile(at("new"), 0600);
    ASSERT_TRUE(made);
    EXPECT_TRUE(stillNames(at("new"), made.get()));
    fs::rename(at("new"), at("moved"));
    test::writeFile(at("new"), "");
    // The descriptor still belongs to the file now called moved, though a file stands at the old
    // name again.
    EXPECT_FALSE(stillNames(at("new"), made.get()));
}

}  // namespace
}  // namespace platform
