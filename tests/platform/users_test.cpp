/*
 * Checks how the console user is looked up and how FileAccessAs changes the identity used for file
 * access. The access tests need root: they take on another user inside a short-lived thread, then
 * compare file owners or group lists there and in the main thread, which must stay root's
 * throughout.
 */
#include "platform/users.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

using Users = test::ScratchRootTest;

TEST_F(Users, TheConfiguredConsoleUserHasAHomeBelowTheRoot) {
    const test::ScopedVariable name("NBTAV_CONSOLE_USER", "nobody");
    EXPECT_EQ(consoleUser().value().home, at("Users/nobody"));

    const test::ScopedVariable unknown("NBTAV_CONSOLE_USER", "no such user");
    EXPECT_FALSE(consoleUser());
}

TEST_F(Users, FileAccessChangesForOneThreadAndOneScope) {
    SKIP_UNLESS_ROOT();
    const User nobody = userNamed("nobody").value();
    std::filesystem::permissions(root(), std::filesystem::perms::all);

    std::optional<FileAccessAs> access;
    std::jthread([&] {
        access.emplace(nobody);
        EXPECT_TRUE(*access);
        test::writeFile(at("inside"), "");
        access.reset();
        test::writeFile(at("after"), "");
        // Still in force when the thread ends, so the file written next by the main thread shows
        // that the change never reached it.
        access.emplace(nobody);
    }).join();
    test::writeFile(at("other thread"), "");

    EXPECT_EQ(test::ownerOf(at("inside")), nobody.uid);
    EXPECT_EQ(test::ownerOf(at("after")), kRootUser);
    EXPECT_EQ(test::ownerOf(at("other thread")), kRootUser);
}

std::vector<gid_t> groupsOfThisThread() {
    // A size of 0 only asks for the count, which sizes the buffer for the second call.
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    return groups;
}

TEST_F(Users, FileAccessTakesOnHerGroupsInsteadOfRootsForOneThread) {
    SKIP_UNLESS_ROOT();
    const User her = userNamed(test::otherUser().name).value();
    constexpr uid_t kSomeone = 1234;
    // Mode 0060 lets in the group alone, and the owner is neither root nor her. If she kept root's
    // group, the open below would succeed instead of failing with EACCES.
    test::writeFile(at("for root's group"), "root's", 0060);
    ASSERT_EQ(chown(at("for root's group").c_str(), kSomeone, kRootGroup), 0);
    const std::vector<gid_t> roots = groupsOfThisThread();

    std::jthread([&] {
        {
            const FileAccessAs access(her);
            ASSERT_TRUE(access);
            EXPECT_EQ(groupsOfThisThread(), groupsOf(her));
            EXPECT_EQ(open(at("for root's group").c_str(), O_RDONLY | O_CLOEXEC), -1);
            EXPECT_EQ(errno, EACCES);
        }
        // The inner scope has ended, so the groups must be back while this thread still runs.
        EXPECT_EQ(groupsOfThisThread(), roots);
    }).join();
    EXPECT_EQ(groupsOfThisThread(), roots);
}

}  // namespace
}  // namespace platform
