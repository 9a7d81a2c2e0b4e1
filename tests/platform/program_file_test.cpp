#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/child_process.h"
#include "platform/path_walk.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kIds[] = "#!/bin/sh\necho $(id -u) $(id -G)\n";
constexpr char kNobodyAtTheConsole[] = "no such user";

// Programs that root is asked to run with its own rights, in places that someone else may change. Eve has a
// home of her own; Mallory is another user of the machine.
class ProgramsOfOthers : public test::ScratchRootTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        ASSERT_EQ(test::settleIn(eve_, root()), home_);
    }

    // Whom the program ran as, or whose it was when it was refused.
    std::string ranAs(const std::string& program, const std::string& consoleUser) {
        const test::ScopedVariable console("NBTAV_CONSOLE_USER", consoleUser);
        const ChildResult result = run({program, {}, Streams::CaptureOutput});
        if (result.launch == Launch::Refused) return "refused, of uid " + std::to_string(result.place.owner);
        if (!result.succeeded()) return "not started";
        return result.output.starts_with("0 ") ? "root" : result.output;
    }

    std::string eves() const { return std::to_string(eve_.uid) + " " + std::to_string(eve_.gid) + "\n"; }
    std::string refusedForEve() const { return "refused, of uid " + std::to_string(eve_.uid); }

    const test::OtherUser eve_ = test::otherUser();
    const test::OtherUser mallory_ = test::otherUser("nbtav-mallory");
    const std::string home_ = at("Users/" + eve_.name);
};

TEST_F(ProgramsOfOthers, RootRunsOnlyWhatNobodyElseCanChange) {
    test::writeFile(at("Applications/Tool/tool"), kIds, 0755);
    // Installed into her home; the folders above it are root's.
    test::writeFile(home_ + "/Library/Application Support/Sample/tool", kIds, 0755);
    test::writeFile(home_ + "/Apps/Sample/bin/tool", kIds, 0755);
    test::shellAs(eve_, "printf '" + std::string(kIds) + "' > " + test::shellWord(home_ + "/hers") +
                            " && chmod 755 " + test::shellWord(home_ + "/hers"));
    fs::create_symlink(home_ + "/hers", at("Applications/Tool/link"));
    // Given to her with the folder that she made first.
    test::writeFile(at("Applications/Theirs/tool"), kIds, 0755);
    ASSERT_EQ(chown(at("Applications/Theirs/tool").c_str(), eve_.uid, eve_.gid), 0);
    test::shellAs(eve_, "mkdir " + test::shellWord(at("Users/Shared/Sample")));
    test::writeFile(at("Users/Shared/Sample/tool"), kIds, 0755);
    test::writeFile(at("Open/tool"), kIds, 0755);
    chmod(at("Open").c_str(), 0777);
    test::writeFile(at("Grouped/tool"), kIds, 0755);
    chmod(at("Grouped").c_str(), 0775);

    const std::string home = "Users/" + eve_.name;
    const struct {
        std::string program;
        std::string consoleUser;
        std::string ranAs;
    } cases[] = {
        {"Applications/Tool/tool", mallory_.name, "root"},
        {home + "/Library/Application Support/Sample/tool", eve_.name, eves()},
        {home + "/Library/Application Support/Sample/tool", mallory_.name, refusedForEve()},
        {home + "/Apps/Sample/bin/tool", eve_.name, eves()},
        {home + "/Apps/Sample/bin/tool", kNobodyAtTheConsole, refusedForEve()},
        {home + "/hers", eve_.name, eves()},
        {"Applications/Tool/link", eve_.name, eves()},
        {"Applications/Tool/link", mallory_.name, refusedForEve()},
        {"Applications/Theirs/tool", eve_.name, eves()},
        {"Applications/Theirs/tool", mallory_.name, refusedForEve()},
        {"Users/Shared/Sample/tool", eve_.name, eves()},
        {"Users/Shared/Sample/tool", mallory_.name, refusedForEve()},
        {"Open/tool", eve_.name, eves()},
        {"Open/tool", kNobodyAtTheConsole, "refused, of uid 0"},
        // Only root's group may write it besides root.
        {"Grouped/tool", kNobodyAtTheConsole, "root"},
    };
    for (const auto& [program, consoleUser, expected] : cases) {
        EXPECT_EQ(ranAs(at(program), consoleUser), expected) << program << " with " << consoleUser;
    }

    // Asked to run it as root by name, with root at the console.
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "root");
    EXPECT_EQ(run({at("Applications/Theirs/tool"), {}, Streams::CaptureOutput, userNamed("root")}).launch,
              Launch::Refused);
}

// The folder that an install extracts into is root's, wherever it lies and whatever has taken its name.
TEST_F(ProgramsOfOthers, AHeldFolderIsRootsWhereverItLies) {
    const std::string extracted = home_ + "/.kelvoTemp/extract";
    test::writeFile(extracted + "/Core/setup", kIds, 0755);
    chmod(extracted.c_str(), 0700);
    const UniqueFd held(open(extracted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    {
        const FolderHold hold(extracted, held.get());
        EXPECT_EQ(ranAs(extracted + "/Core/setup", mallory_.name), "root");

        // She renames root's folder aside and puts hers in its place.
        test::shellAs(eve_, "cd " + test::shellWord(home_) +
                                " && mv .kelvoTemp aside && mkdir -p .kelvoTemp/extract/Core &&"
                                " printf '#!/bin/sh\\necho hers\\n' > .kelvoTemp/extract/Core/setup &&"
                                " chmod 755 .kelvoTemp/extract/Core/setup");
        EXPECT_EQ(ranAs(extracted + "/Core/setup", mallory_.name), "root");
    }
    EXPECT_EQ(ranAs(extracted + "/Core/setup", mallory_.name), refusedForEve());
}

// A script finds its own folder through its name, so it is started by its path wherever nobody else can
// change what that leads to, or whatever they put there would run as them.
TEST_F(ProgramsOfOthers, AScriptKnowsItsRealPathWhereThatIsAsSafeAsItsDescriptor) {
    constexpr char kName[] = "#!/bin/sh\necho \"$0\"\n";
    constexpr char kByDescriptor[] = "/dev/fd/";
    test::writeFile(at("Applications/Tool/tool"), kName, 0755);
    test::shellAs(eve_, "mkdir -p " + test::shellWord(home_ + "/Apps") + " && printf '" + std::string(kName) +
                            "' > " + test::shellWord(home_ + "/Apps/tool") + " && chmod 755 " +
                            test::shellWord(home_ + "/Apps/tool"));
    fs::create_symlink(home_ + "/Apps/tool", at("Applications/Tool/link"));
    // Her folder in one of Mallory's, who may put another in its place.
    fs::create_directories(at("Theirs/hers"));
    test::writeFile(at("Theirs/hers/tool"), kName, 0755);
    ASSERT_EQ(chown(at("Theirs").c_str(), mallory_.uid, mallory_.gid), 0);
    for (const char* item : {"Theirs/hers", "Theirs/hers/tool"}) {
        ASSERT_EQ(chown(at(item).c_str(), eve_.uid, eve_.gid), 0);
    }
    // Root's, where she cannot go.
    test::writeFile(at("Private/tool"), kName, 0755);
    chmod(at("Private").c_str(), 0700);
    // Root's folder, held, in her home.
    const std::string extracted = home_ + "/.kelvoTemp/extract";
    test::writeFile(extracted + "/setup", kName, 0755);
    const UniqueFd held(open(extracted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FolderHold hold(extracted, held.get());

    const test::ScopedVariable console("NBTAV_CONSOLE_USER", eve_.name);
    const std::optional<User> eve = userNamed(eve_.name);
    const struct {
        std::string program;
        std::optional<User> user;
        std::string name;
    } cases[] = {
        {at("Applications/Tool/tool"), std::nullopt, at("Applications/Tool/tool")},
        {at("Applications/Tool/tool"), eve, at("Applications/Tool/tool")},
        {home_ + "/Apps/tool", std::nullopt, home_ + "/Apps/tool"},
        {at("Applications/Tool/link"), eve, home_ + "/Apps/tool"},
        {at("Theirs/hers/tool"), eve, kByDescriptor},
        {at("Private/tool"), eve, kByDescriptor},
        {extracted + "/setup", std::nullopt, kByDescriptor},
    };
    for (const auto& [program, user, name] : cases) {
        const ChildResult result = run({program, {}, Streams::CaptureOutput, user});
        EXPECT_TRUE(result.succeeded()) << program;
        EXPECT_TRUE(result.output.starts_with(name == kByDescriptor ? name : name + "\n"))
            << program << " started as " << result.output;
    }
}

}  // namespace
}  // namespace platform
