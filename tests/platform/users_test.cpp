#include "platform/users.h"

#include <filesystem>
#include <thread>

#include "tests/support/files.h"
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
        access.emplace(nobody);
    }).join();
    test::writeFile(at("other thread"), "");

    EXPECT_EQ(test::ownerOf(at("inside")), nobody.uid);
    EXPECT_EQ(test::ownerOf(at("after")), kRootUser);
    EXPECT_EQ(test::ownerOf(at("other thread")), kRootUser);
}

}  // namespace
}  // namespace platform
