#include "engine/install/conflicting_processes.h"

#include <filesystem>
#include <regex>

#include "engine_test.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using namespace NB;
using Names = std::vector<std::string>;

constexpr int kRaces = 100;

class ConflictingProcesses : public EngineTest {
protected:
    ConflictingProcesses() {
        writeFile(program, readFile("/bin/sleep"), 0755);
        process.emplace([&] { return execl(program.c_str(), program.c_str(), "600", nullptr); });
        EXPECT_TRUE(eventually([&] { return !reportedFor({{.RegularExpression = pattern}}).empty(); }));
    }

    static Names reportedFor(const std::vector<ConflictingProcessInfo>& records) {
        std::string report;
        const bool found = IsConflictingProcessRunning(records, report);

        Names names;
        const std::regex element("<process>(.*?)</process>");
        for (std::sregex_iterator match(report.begin(), report.end(), element), end; match != end; ++match) {
            names.push_back((*match)[1]);
        }
        EXPECT_EQ(found, !names.empty());
        return names;
    }

    NBTAVProduct& blockedProduct() {
        NBTAVProduct& product = publish({.packages = {{"Core", {{"file", "content"}}}}});
        product.conflictingProcesses = {{.RegularExpression = pattern, .ProcessDisplayName = "Busy"}};
        return product;
    }

    const std::string name = "Busy" + std::to_string(getpid()) + "x";
    const std::string pattern = "^busy" + std::to_string(getpid()) + "X";
    const std::string program = at("Busy/bin/" + name);
    std::optional<ChildProcess> process;
};

TEST_F(ConflictingProcesses, AreMatchedByNameAndFolder) {
    const std::pair<std::string, bool> paths[] = {
        {"[INSTALLDIR]/busy/BIN/other", true},
        {"[INSTALLDIR]\\Busy\\bin\\", true},
        {"[INSTALLDIR]/Busy/bin/", true},
        {"[INSTALLDIR]/other", true},
        {"[INSTALLDIR]", true},
        {"other", true},
        {"[INSTALLDIR]/Busy/", false},
        {"[INSTALLDIR]/Idle/bin/" + name, false},
    };
    for (const auto& [path, matches] : paths) {
        EXPECT_EQ(reportedFor({{.RegularExpression = pattern, .RelativePath = path}}),
                  matches ? Names{name} : Names{})
            << path;
    }
    EXPECT_EQ(reportedFor({{.RegularExpression = ""}, {.RegularExpression = "("}}), Names{});
}

TEST_F(ConflictingProcesses, HeadlessOnesAreReportedByTheirParents) {
    const auto child = [&](const std::string& shown, const std::string& parent, const std::string& headless) {
        return ConflictingProcessInfo{pattern, shown, "", parent, "Parent", headless};
    };
    EXPECT_EQ(reportedFor({child("A", pattern, "true"), child("B", pattern + "gone", "true"),
                           child("C", pattern, "TRUE"), child("D", pattern, "true")}),
              (Names{"Parent", "B", "C"}));
}

TEST_F(ConflictingProcesses, APromptRetryIsNeverLost) {
    int waits = 0;
    host.onReport = [&](const Report& report) {
        if (report.state != WorkflowState::Waiting) return;
        EXPECT_EQ(report.status, 131u);
        EXPECT_THAT(report.message, testing::HasSubstr("<process>Busy</process>"));
        EXPECT_FALSE(exists(installDir + "/file"));

        if (++waits == kRaces) process->kill();
        processor.retryManagers(NBWorkflowType::Install);
    };

    EXPECT_EQ(install(blockedProduct()), 0u);
    EXPECT_EQ(waits, kRaces);
    EXPECT_EQ(readFile(installDir + "/file"), "content");
}

TEST_F(ConflictingProcesses, ACancelIsNeverLost) {
    NBTAVProduct& product = blockedProduct();
    const std::function<void()> ways[] = {
        [&] { cancel(); },
        [&] { processor.cancelInsteadOfWaiting("the end of the session"); },
    };
    for (int race = 0; race < kRaces; ++race) {
        startAll(NBWorkflowType::Install, product);
        if (race / 2 % 2 == 0) host.waitFor(WorkflowState::Waiting);
        ways[race % 2]();

        ASSERT_EQ(finish().status, 129u);
        EXPECT_EQ(std::ranges::count(host.reports(), WorkflowState::Cancelled, &Report::state), 1);
        product.packages[0]->removeWorkFolders();
    }
    EXPECT_EQ(treeOf(installDir), Tree{});
    EXPECT_EQ(workFolders(), Names{});
}

}  // namespace
}  // namespace test
