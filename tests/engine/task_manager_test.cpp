/*
 * Runs task queues on their own threads and checks what becomes of tasks that start over, fail or
 * are cancelled. ScriptedManager replaces the work of a task by a function of the test, whereas
 * the last test extracts a real archive. The fixture's run tracks and queues one task per package
 * and then starts the manager; the tasks report to the shared progress, which passes the reports
 * on to the host. Variables written by a script belong to the manager's thread until a final
 * report or a stop shows that it is done.
 */
#include "engine/tasks/task_manager.h"

#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "engine/core/exceptions.h"
#include "engine/extract/extract_manager.h"
#include "engine/tasks/running_task.h"
#include "engine_test.h"
#include "platform/handles.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using namespace NB;
using testing::IsEmpty;

class ScriptedManager final : public TaskManager {
public:
    explicit ScriptedManager(std::function<void(RunningTask&)> script) : script_(std::move(script)) {}
    // The thread has to end here, not in the base class: by then script_ would be destroyed and
    // execute no longer overridden.
    ~ScriptedManager() override { stopManagerThread(); }

private:
    void execute(RunningTask& task) override { script_(task); }

    // Called on the manager's thread. It refers to variables of the test, which are therefore
    // declared before the manager and outlive it.
    std::function<void(RunningTask&)> script_;
};

class TaskManagers : public EngineTest {
protected:
    // Starts a workflow in which `manager` has one task for each package.
    void run(TaskManager& manager, NBTAVProduct& product, NBActionType action = NBActionType::Download) {
        begin(NBWorkflowType::Download);
        for (const auto& package : product.packages) {
            progress.addTaskToTrack(*package, action);
            manager.addTask({action, package.get(), false, &progress, package.get()});
        }
        progress.setTaskContributionPercentage(NBWorkflowType::Download, false);
        // Started last, so that the first task already finds all tasks tracked and weighted.
        manager.startManagerThread();
    }

    // A has 10240000 bytes, which is 10000 KiB; the rate test reports half of it.
    NBTAVProduct& twoPackages = productFrom(R"({"packages": {"package": [
        {"PackageName": "A", "DownloadSize": 10240000}, {"PackageName": "B", "DownloadSize": 1}]}})");
};

TEST_F(TaskManagers, ATaskThatStartsOverKeepsItsPlace) {
    std::string order;
    ScriptedManager manager([&](RunningTask& task) {
        order += task.package().name();
        // A throws while the string is "A" and "AA" and completes at "AAA". Each time it goes back
        // to the front of the queue, before B, which runs once.
        if (order.size() < 3) throw RException();
        task.reportComplete(0);
    });
    run(manager, twoPackages);

    EXPECT_EQ(finish().state, WorkflowState::Complete);
    EXPECT_EQ(order, "AAAB");
}

TEST_F(TaskManagers, WhateverEscapesATaskFailsTheWorkflowAndEndsTheQueue) {
    // Only the exception with a status of its own keeps it; anything else, even a thrown number,
    // ends as 101.
    const std::tuple<std::function<void()>, nbtavStatus, std::string> cases[] = {
        {[] { throw CException(106, "the cause"); }, 106, "the cause"},
        {[] { throw std::bad_alloc(); }, 101, "std::bad_alloc"},
        {[] { throw 1; }, 101, "unknown type"}};
    for (const auto& [fail, status, cause] : cases) {
        int runs = 0;
        ScriptedManager manager([&, fail = fail](RunningTask&) {
            ++runs;
            fail();
        });
        run(manager, twoPackages);

        const Report outcome = finish();
        EXPECT_EQ(outcome.status, status);
        EXPECT_THAT(outcome.message, testing::HasSubstr(cause));
        // Neither the cancel nor the new start may revive the queue: the manager says Running, but
        // the second package's task is never run. Stopping before the count is read rules out that
        // it is merely late.
        manager.cancel();
        manager.startManagerThread();
        EXPECT_EQ(manager.getExecutionState(), ExecutionState::Running);
        manager.stopManagerThread();
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(TaskManagers, TheRateIsThatOfTheWholeTask) {
    std::chrono::seconds elapsed{};
    ScriptedManager manager([&](RunningTask& task) {
        task.reportProgress(4000 << 10);
        // Elapsed time counts in whole seconds; at 0 the product checked below would be 0 whatever
        // the rate.
        eventually([&] { return task.elapsed().count() > 0; });
        task.reportProgress(1000 << 10);
        elapsed = task.elapsed();
        throw EException();
    });
    run(manager, twoPackages);
    host.waitFor(WorkflowState::Running);
    // The manager stops first, so that no packets follow; then the progress thread works off the
    // rest. After that elapsed and the last report can be read.
    manager.stopManagerThread();
    progress.stopManagerThread();

    const Report last = host.reports().back();
    EXPECT_EQ(last.downloadedBytes, 5000u << 10);
    // Rate times seconds must give back the 5000 KiB of both steps, less 1 for rounding. A rate
    // taken from the last step alone would come to about 1000 after one second.
    EXPECT_GE(last.downloadRate * elapsed.count(), 4999);
}

TEST_F(TaskManagers, AnExtractionThatIsCancelledAmongItsLinksIsNotHandedOn) {
    // So many links that the extraction is likely to be still among them when it is stopped.
    constexpr size_t kLinks = 3000;
    NBTAVProduct& product = publish({.packages = {{"Core"}}});
    fs::create_directories(at("links/Core"));
    for (size_t i = 0; i < kLinks; ++i) {
        fs::create_symlink("target", at("links/Core/" + std::to_string(i)));
    }
    // With -y, zip stores the links themselves; their target does not exist.
    shell("cd " + shellWord(at("links")) + " && zip -qry " + shellWord(mediaFolder + "/Core.zip") + " .");

    ExtractManager manager;
    // Covers an early exit by exception; on the normal path the thread is stopped twice.
    const platform::ScopeGuard stop([&] { manager.stopManagerThread(); });
    run(manager, product, NBActionType::Extract);
    EXPECT_TRUE(eventually([&] {
        std::error_code missing;
        const std::vector<std::string> folders = workFolders();
        // is_empty also returns false when the folder can't be read, so the error code is checked
        // after it.
        return !folders.empty() && !fs::is_empty(folders[0] + "/Core", missing) && !missing;
    }));
    manager.stopManagerThread();

    // On a busy machine the extraction may be over before the cancel.
    if (const std::string& folder = product.packages[0]->extractFolder; !folder.empty()) {
        EXPECT_EQ(treeOf(folder + "/Core").size(), kLinks);
    } else {
        EXPECT_THAT(workFolders(), IsEmpty());
    }
}

}  // namespace
}  // namespace test
