#include "platform/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/users.h"
#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

std::vector<std::string> reported;

void note(const RefusedLink& refusal) {
    reported.push_back(refusal.link + " of " + std::to_string(refusal.owner));
}

// An ordinary user's home and her own folder beside root's private one and a shared folder of mode 01777.
class PathWalk : public test::ScratchRootTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        user_ = userNamed("nobody").value().uid;
        ASSERT_EQ(user_, 65534u);
        for (const char* folder : {"home/real", "hers/product", "secret", "shared"}) {
            std::filesystem::create_directories(at(folder));
        }
        chmod(at("secret").c_str(), 0700);
        chmod(at("shared").c_str(), 01777);
        for (const char* folder : {"home", "home/real", "hers"}) {
            ASSERT_EQ(chown(at(folder).c_str(), user_, user_), 0);
        }
        reported.clear();
        setRefusedLinkReporter(&note);
        console_.emplace("NBTAV_CONSOLE_USER", "nobody");
    }
    void TearDown() override { setRefusedLinkReporter(nullptr); }

    void linkAs(uid_t owner, const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), at(name).c_str()), 0);
        ASSERT_EQ(lchown(at(name).c_str(), owner, owner), 0);
    }

    uid_t user_ = 0;
    std::optional<test::ScopedVariable> console_;  // her folders are her place, not another user's
};

bool isFolder(const UniqueFd& fd, const std::string& path) {
    struct stat opened, expected;
    return fd && fstat(fd.get(), &opened) == 0 && stat(path.c_str(), &expected) == 0 &&
           opened.st_dev == expected.st_dev && opened.st_ino == expected.st_ino;
}

TEST_F(PathWalk, FollowsOnlyTheLinksThatLeadWhereTheirOwnerMayGo) {
    linkAs(user_, "../secret", "home/toRoot");
    linkAs(user_, at("hers"), "home/toHers");
    linkAs(user_, "../../hers/product", "home/real/moved");  // root's folder, in a folder of hers
    linkAs(user_, "toRoot", "home/viaHer");
    linkAs(user_, at("secret"), "shared/planted");
    linkAs(user_, at("hers"), "shared/toHers");  // hers, but in a folder that is not hers
    linkAs(0, at("secret"), "rootLink");
    linkAs(0, at("secret"), "twiceNamedRootLink");
    ASSERT_EQ(link(at("twiceNamedRootLink").c_str(), at("home/copyOfRootLink").c_str()), 0);
    linkAs(0, "../secret", "home/rootLinkUp");
    linkAs(user_, at("home"), "home/real/up");  // her link to her own home
    // A folder of hers that others may write: a link there is whoever's it is.
    std::filesystem::create_directory(at("home/open"));
    ASSERT_EQ(chown(at("home/open").c_str(), user_, user_), 0);
    ASSERT_EQ(chmod(at("home/open").c_str(), 0777), 0);
    linkAs(4321, at("hers"), "home/open/planted");
    linkAs(0, at("secret"), "home/open/rootLink");
    linkAs(user_, at("hers"), "home/open/own");

    const struct {
        const char* path;
        const char* folder;  // where the last name lies, or null where the walk must refuse
        const char* refused;
        uid_t owner = 65534;
    } cases[] = {
        {"home/toRoot/file", nullptr, "home/toRoot"},
        {"home/real/../toRoot/file", nullptr, "home/toRoot"},
        {"home/viaHer/file", nullptr, "home/toRoot"},
        {"shared/planted/file", nullptr, "shared/planted"},
        {"shared/toHers/file", nullptr, "shared/toHers"},
        // In her folder a link of root's counts as hers: she may have moved it there.
        {"home/copyOfRootLink/file", nullptr, "home/copyOfRootLink"},
        {"home/rootLinkUp/file", nullptr, "home/rootLinkUp"},
        {"home/toHers/product/file", "hers/product", nullptr},
        {"home/real/moved/file", "hers/product", nullptr},
        {"rootLink/file", "secret", nullptr},
        // Its second name may have been given by anyone, since a hard link needs no right to the link.
        {"twiceNamedRootLink/file", nullptr, "twiceNamedRootLink", 0},
        {"home/open/planted/product/file", nullptr, "home/open/planted", 4321},
        {"home/open/rootLink/file", nullptr, "home/open/rootLink", 0},
        {"home/open/own/product/file", "hers/product", nullptr},
        {"home/real/file", "home/real", nullptr},
        // ".." is taken from the text, never from where her link led.
        {"home/real/up/../file", "home/real", nullptr},
        {"home/real/up/../../file", "home", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        reported.clear();
        const auto parent = reachParent(at(c.path));
        if (c.folder) {
            ASSERT_TRUE(parent);
            EXPECT_TRUE(isFolder(parent->fd, at(c.folder)));
            EXPECT_EQ(parent->name, "file");
            EXPECT_TRUE(reported.empty());
        } else {
            EXPECT_FALSE(parent);
            EXPECT_EQ(errno, ELOOP);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0], at(c.refused) + " of " + std::to_string(c.owner));
        }
    }
}

TEST_F(PathWalk, TheLastNameIsFollowedOnlyToAFolderAndOnlyBySafeLinks) {
    linkAs(user_, "../secret", "home/toRoot");
    linkAs(user_, "../hers", "home/toHers");
    test::writeFile(at("secret/file"), "root's");

    EXPECT_FALSE(reachFolder(at("home/toRoot")));
    EXPECT_TRUE(isFolder(reachFolder(at("home/toHers")), at("hers")));
    EXPECT_FALSE(reachFolder(at("secret/file")));
    EXPECT_EQ(errno, ENOTDIR);

    // The item itself: a link as the last name is never followed, whoever owns it.
    EXPECT_FALSE(openItself(at("home/toHers")));
    EXPECT_EQ(errno, ELOOP);
    const auto item = openItself(at("secret/file"), O_PATH);
    ASSERT_TRUE(item);
    EXPECT_TRUE(S_ISREG(item->status.st_mode));
}

TEST_F(PathWalk, ATargetIsReachedThroughTheSameLinksAsAFolder) {
    test::writeFile(at("secret/file"), "root's");
    test::writeFile(at("hers/product/file"), "product");
    test::writeFile(at("home/real/file"), "hers");
    ASSERT_EQ(chown(at("home/real/file").c_str(), user_, user_), 0);
    linkAs(user_, "../secret/file", "home/toRootsFile");
    linkAs(user_, "real/file", "home/toHerFile");
    linkAs(user_, "../hers/product/file", "home/toProductFile");  // root's file, in a folder of root's
    linkAs(user_, "../secret", "home/toRoot");
    linkAs(user_, at("secret/file"), "shared/planted");
    linkAs(0, at("secret/file"), "rootLink");

    const struct {
        const char* path;
        const char* content;  // null where the walk must refuse
        const char* refused = nullptr;
    } cases[] = {
        {"home/toRootsFile", nullptr, "home/toRootsFile"},
        {"home/toRoot/file", nullptr, "home/toRoot"},
        {"shared/planted", nullptr, "shared/planted"},
        {"home/toProductFile", nullptr, "home/toProductFile"},
        {"home/toHerFile", "hers"},
        {"rootLink", "root's"},
        {"secret/file", "root's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        reported.clear();
        const UniqueFd file = reachTarget(at(c.path), O_RDONLY);
        if (c.content) {
            ASSERT_TRUE(file);
            EXPECT_EQ(readToEnd(file.get()), c.content);
            EXPECT_TRUE(reported.empty());
        } else {
            EXPECT_FALSE(file);
            EXPECT_EQ(errno, ELOOP);
            EXPECT_EQ(reported, std::vector<std::string>{at(c.refused) + " of 65534"});
        }
    }
    // O_PATH would open the link itself, which is not what it leads to.
    const UniqueFd led = reachTarget(at("home/toHerFile"), O_PATH);
    struct stat status;
    ASSERT_TRUE(led);
    ASSERT_EQ(fstat(led.get(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(PathWalk, NamesThatLeaveNoParentAreRefused) {
    for (const char* path : {"/", "", "a/..", "a/."}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(reachParent(path));
    }
    const auto parent = reachParent(at("home/real//"));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->name, "real");
}

TEST_F(PathWalk, WhatIsRenamedIntoAHeldFoldersPathIsNeverReached) {
    std::filesystem::create_directories(at("held/sub"));
    std::filesystem::create_directories(at("heldBeside"));
    const UniqueFd held(open(at("held").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    {
        const FolderHold hold(at("held") + "/", held.get());
        std::filesystem::rename(at("held"), at("moved"));
        std::filesystem::create_directories(at("held/sub"));

        EXPECT_TRUE(isFolder(reachFolder(at("held")), at("moved")));
        EXPECT_TRUE(isFolder(reachParent(at("held/sub/file"))->fd, at("moved/sub")));
        EXPECT_TRUE(isFolder(reachParent(at("held/file"))->fd, at("moved")));
        EXPECT_TRUE(isFolder(reachParent(at("held"))->fd, root()));
        EXPECT_TRUE(isFolder(reachFolder(at("heldBeside")), at("heldBeside")));
        // Nothing leads out of it: ".." is taken from the text, and so is the held folder again.
        EXPECT_TRUE(isFolder(reachFolder(at("held/../held")), at("moved")));
    }
    EXPECT_TRUE(isFolder(reachFolder(at("held/sub")), at("held/sub")));
}

TEST_F(PathWalk, AWalkThatSucceedsThroughALinkLeavesErrnoAsItWas) {
    linkAs(user_, at("hers"), "home/toHers");
    test::writeFile(at("hers/product/file"), "product");
    errno = EXDEV;
    EXPECT_TRUE(reachFolder(at("home/toHers/product")));
    EXPECT_TRUE(reachParent(at("home/toHers/product/file")));
    EXPECT_TRUE(reachTarget(at("home/toHers/product/file"), O_RDONLY));
    EXPECT_EQ(errno, EXDEV);
}

TEST_F(PathWalk, ALoopOfLinksEnds) {
    linkAs(0, "b", "a");
    linkAs(0, "a", "b");
    EXPECT_FALSE(reachParent(at("a/file")));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace platform
