#include "platform/durability.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_copy.h"
#include "platform/handles.h"
#include "tests/support/files.h"
#include "tests/support/loop_volume.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

using test::LoopVolume;
using test::Tree;

// A volume that can lose what no flush has put on its disk.
class Durability : public test::ScratchRootTest {
protected:
    // What the volume holds after a power cut now.
    Tree afterPowerCut() {
        volume_.losePower();
        volume_.restart();
        return test::treeOf(volume_.path());
    }

    // Everything so far is on the disk.
    void settle() const {
        const UniqueFd folder(open(volume_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder && syncfs(folder.get()) == 0);
    }

    std::string on(const std::string& relative) const { return volume_.path() + "/" + relative; }

    LoopVolume volume_{at("volume"), LoopVolume::kSmallestXfs, LoopVolume::Type::Xfs};
};

TEST_F(Durability, WhatTheHelpersSayIsWrittenSurvivesAPowerCut) {
    SKIP_UNLESS_ROOT();
    if (!volume_) GTEST_SKIP() << "cannot mount an xfs loop device";
    test::writeFile(on("replaced"), "old");
    settle();

    ASSERT_TRUE(writeFileAtomically(on("new"), "new"));
    ASSERT_TRUE(writeFileAtomically(on("replaced"), "replacement"));
    ASSERT_TRUE(replaceWithLink(on("link"), "/target"));
    EXPECT_EQ(afterPowerCut(), (Tree{{"new", "new"}, {"replaced", "replacement"}, {"link", "-> /target"}}));
}

// Written and removed behind the helpers' backs, and then flushed as a task flushes its changes.
TEST_F(Durability, WhatIsNotedAsChangedSurvivesAPowerCut) {
    SKIP_UNLESS_ROOT();
    if (!volume_) GTEST_SKIP() << "cannot mount an xfs loop device";
    test::writeFile(on("gone/file"), "old");
    settle();

    test::writeFile(on("made/file"), "made");
    std::filesystem::remove_all(on("gone"));
    ChangedVolumes changed;
    changed.noteChangeOf(on("made/file"));
    changed.noteChangeOf(on("gone/file"));
    ASSERT_TRUE(changed.flush());
    EXPECT_EQ(afterPowerCut(), (Tree{{"made", "<folder>"}, {"made/file", "made"}}));
}

}  // namespace
}  // namespace platform
