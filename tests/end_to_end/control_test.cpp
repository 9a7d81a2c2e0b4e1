/*
 * Exercises how a session of the installer library reacts when cancel, retry, terminate and
 * queries arrive at awkward moments. Workflows run in the background and deliver reports, which
 * the tests await one after another or answer from within the callback. To hit an exact moment, a
 * log function blocks the library's thread at a chosen message until the test lets it go. The
 * conflict tests keep a program running that the product must not be installed beside, so that a
 * workflow stops and waits for the host's decision.
 */
#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "tests/host/end_to_end_test.h"
#include "tests/host/running_program.h"
#include "tests/support/scripted_server.h"

namespace test {
namespace {

using testing::AllOf;
using testing::AnyOf;
using testing::HasSubstr;
using testing::IsEmpty;

// A log function that holds the thread whose message begins with `start`.
struct Gate {
    // Looks at the unformatted text and ignores the arguments. The stopping message is noted
    // before the comparison with start, so it is seen although a different message is being held.
    // The latch begins at one and each match counts it down, so start has to fit a single message
    // of the run.
    static void log(int, const char*, const char*, const char*, const char*, const char* format, ...) {
        if (std::string_view(format) == "Stopping %s manager") current->isStopping = true;
        if (!std::string_view(format).starts_with(current->start)) return;
        current->reached.count_down();
        current->opened.wait();
    }

    // The log function gets no context argument and finds its gate through this pointer, which
    // therefore has to be set before the function is installed.
    static inline Gate* current;
    std::string_view start;
    std::latch reached{1};
    std::latch opened{1};
    std::atomic<bool> isStopping = false;
};

// Each session also checks that every one of its workflows has made exactly one final callback.
class ControlTest : public EndToEndTest {
protected:
    // Installs, runs `action` while the library is held at that message, and terminates the session.
    void duringLogMessage(std::string_view start, const Request& request,
                          const std::function<void()>& action) {
        Gate gate{start};
        Gate::current = &gate;
        session();
        nbtavCreateSession(nullptr, Gate::log,
                           NBTAV_USER_MODE_DEFAULT);  // refused, but sets the log function
        ASSERT_EQ(session().start(nbtavInstallProduct, request), NBTAV_OK);
        // From here on the library's thread is inside the log function and stays there until the
        // gate opens, so the action runs at a known point of the workflow.
        gate.reached.wait();
        action();
        // Opening comes before terminating, because a workflow whose thread is still held could
        // not come to its end.
        gate.opened.count_down();
        session().terminate();
    }

    SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}, {"Data", {{"data", "data"}}}}};
    const Tree files_ = {{"tool", "tool"}, {"data", "data"}};
};

class ConflictTest : public ControlTest {
protected:
    // The member editor_ is initialized before this body runs, so the program is already running
    // when its description goes into the product.
    ConflictTest() { product_.members["ConflictingProcesses"] = editor_.conflictJson(); }

    RunningProgram editor_{newFolder()};
};

TEST_F(ControlTest, TerminatingAtOnceStillDeliversTheOutcome) {
    const Request request = onMedia(product_);
    const std::pair<Session::Workflow, nbtavStatus> cases[] = {
        {nbtavInstallUpdate, NBTAV_ERROR_INVALID_ARGUMENT}, {nbtavInstallProduct, NBTAV_OK}};
    for (const auto& [workflow, expected] : cases) {
        // Each case has its own session, because termination ends it. The outcome can still be
        // awaited afterwards, whether the request is refused as invalid or carried out.
        Session session;
        ASSERT_EQ(session.start(workflow, request), NBTAV_OK);
        session.terminate();
        EXPECT_EQ(session.await().status, expected);
    }
    EXPECT_EQ(filesOf(product_), files_);
}

TEST_F(ControlTest, AHundredWorkflowsBackToBack) {
    const Request request = onMedia(product_);
    // Each round starts four workflows without waiting: install, repair, uninstall and a second
    // uninstall that finds nothing left. They have to run in the order in which they were started.
    for (int round = 0; round < 25; ++round) {
        ASSERT_EQ(session().start(nbtavInstallProduct, request), NBTAV_OK);
        ASSERT_EQ(session().start(nbtavRepairProduct, byVersion(product_)), NBTAV_OK);
        ASSERT_EQ(session().start(nbtavUnInstallProduct, byVersion(product_)), NBTAV_OK);
        ASSERT_EQ(session().start(nbtavUnInstallProduct, byVersion(product_)), NBTAV_OK);
    }
    for (int workflow = 1; workflow <= 100; ++workflow) {
        // 25 rounds of four give 100 outcomes. Those whose number divides by four belong to the
        // second uninstall, so 4, 8 and so on up to 100 fail and the rest succeed.
        ASSERT_EQ(session().await().status, workflow % 4 ? NBTAV_OK : NBTAV_ERROR_UNEXPECTED) << workflow;
    }
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ControlTest, ACancelAtAnyMomentLeavesWorkThatCanBeFinished) {
    const Request request = onMedia(product_);
    for (int round = 0; round < 25; ++round) {
        ASSERT_EQ(session().start(nbtavInstallProduct, request), NBTAV_OK);
        // Only spreads the cancels over the workflow: any moment must do.
        std::this_thread::sleep_for(std::chrono::microseconds(round * round * 50));
        // A retry competes with the cancel although the workflow may not be waiting for one. Its
        // result does not matter; it must not change the rule that the product is installed
        // exactly when the status is NBTAV_OK.
        std::jthread rival([&] { session().retry(request); });
        session().cancel();
        const nbtavStatus status = session().await().status;
        rival.join();
        ASSERT_THAT(status, AnyOf(NBTAV_OK, NBTAV_ERROR_CANCELLED));
        EXPECT_EQ(isInstalled(product_), status == NBTAV_OK);

        // After a cancel the installation is completed here; if the cancel came too late, there is
        // nothing to do. Both ways lead to the same files, and the uninstall then has to remove
        // them all.
        ASSERT_THAT(install(request), AnyOf(NBTAV_OK, NBTAV_ERROR_NOTHING_TO_DO));
        ASSERT_EQ(filesOf(product_), files_);
        ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
        ASSERT_THAT(leftovers(), IsEmpty());
    }
}

TEST_F(ControlTest, ACancelDuringThePreparationInstallsNothing) {
    duringLogMessage("Sorting packages", onMedia(product_), [&] {
        session().cancel();
        // The outcome is awaited inside the action, so it must arrive while the preparation is
        // still held at its log message.
        EXPECT_EQ(session().await().status, NBTAV_ERROR_CANCELLED);
    });
    EXPECT_FALSE(exists(folderOf(product_)));
}

TEST_F(ControlTest, ACancelAfterTheLastPackageIsIgnored) {
    // By this message the packages are in place and the product is being recorded. The cancel
    // comes too late and must not undo the work or leave the record out.
    duringLogMessage("Updating DB entries", onMedia(product_), [&] { session().cancel(); });
    EXPECT_EQ(session().await().state, NBTAV_STATE_COMPLETE);
    EXPECT_EQ(sql("SELECT SAPCode FROM product_installation_info"), "SMPL\n");
}

TEST_F(ControlTest, ACancelIsIgnoredWhileAProductWithoutPackagesIsRecorded) {
    // A condition that does not hold on this system excludes each package, which leaves a product
    // with nothing to install. It is recorded all the same.
    for (SamplePackage& package : product_.packages) {
        package.members["Condition"] = jsonText("[OSVersion]<10");
    }
    duringLogMessage("There is no package", onMedia(product_), [&] { session().cancel(); });
    EXPECT_EQ(session().await().status, NBTAV_ERROR_NOTHING_TO_DO);
    EXPECT_EQ(sql("SELECT SAPCode FROM product_installation_info"), "SMPL\n");
}

TEST_F(ControlTest, AQueryIsAnsweredWhileACancelWaitsForAPackage) {
    // Both futures live outside the action because the destructor of such a future waits for its
    // thread. Destroyed inside, the first would wait for the cancel, which waits for the package,
    // which waits for the gate that opens after the action.
    std::future<nbtavStatus> cancelled;
    std::future<bool> installed;
    duringLogMessage("Executing install commands", onMedia(product_), [&] {
        cancelled = std::async(std::launch::async, [&] { return session().cancel(); });
        // Shows that the cancel has got as far as stopping the work. A query sent earlier might be
        // answered before the cancel holds anything that could block it.
        EXPECT_TRUE(eventually([] { return Gate::current->isStopping.load(); }));
        installed = std::async(std::launch::async, [&] { return isInstalled(product_); });
        // The gate is still closed here, so an answer proves that the query depends neither on the
        // package nor on the waiting cancel.
        EXPECT_EQ(installed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    });
    EXPECT_EQ(cancelled.get(), NBTAV_OK);
    EXPECT_EQ(session().await().status, NBTAV_ERROR_CANCELLED);
}

TEST_F(ControlTest, ACancelEndsADownloadThatHasStalled) {
    ScriptedServer server(site());
    const Request request = online(product_, server.url());
    // The first file is fetched while the product is being examined, the second while its package
    // is downloaded, so the cancel is tried in both phases.
    for (const std::string file : {"Application.json", "Core.zip"}) {
        server.script([file](const HttpRequest& asked, HttpReply& reply) {
            if (asked.target.find(file) != std::string::npos) reply.fault = HttpReply::Fault::Stall;
        });
        ASSERT_EQ(session().start(nbtavInstallProduct, request), NBTAV_OK);
        ASSERT_TRUE(eventually([&] { return server.stalled() > 0; }));
        session().cancel();
        EXPECT_EQ(session().await().status, NBTAV_ERROR_CANCELLED);
        endSession();
        EXPECT_THAT(leftovers(), IsEmpty());
        server.release();
        // The count has to return to zero before the next pass, which would otherwise take the old
        // stalled request for its own and cancel too early.
        ASSERT_TRUE(eventually([&] { return server.stalled() == 0; }));
    }
}

TEST_F(ControlTest, AFailedPackageIsTheLastWord) {
    product_.packages.push_back({"Large", {{"large", randomBytes(4'000'000)}}});
    // The command exits with a status other than 0, the one code that counts as success, so the
    // first package fails while the large one may still be under way.
    product_.packages[0].commands =
        "<RunProgram><Run><Path>/bin/false</Path><SuccessExitCodes><ExitCode>0</ExitCode></"
        "SuccessExitCodes></Run></RunProgram>";
    session().onReport([&](const Report& report) {
        // The cancel is sent from within the final report. It comes after the outcome and must
        // neither replace the error nor cause another report.
        if (report.isFinal()) session().cancel();
    });
    EXPECT_EQ(install(onMedia(product_)), NBTAV_ERROR_RUN_PROGRAM);
    EXPECT_FALSE(isInstalled(product_));
    endSession();
    // Files may remain below the product's own folder but nowhere else. An empty list passes too.
    EXPECT_THAT(leftovers(), testing::Each(testing::StartsWith("Applications/Sample/")));
}

TEST_F(ConflictTest, ARetryCompletesOnceTheApplicationIsClosed) {
    const Request request = onMedia(product_).with("INSTALLDIR", at("Apps"));
    ASSERT_EQ(session().start(nbtavInstallProduct, request), NBTAV_OK);
    const Report report = session().await();
    EXPECT_EQ(report.state, NBTAV_STATE_WAITING);
    EXPECT_EQ(report.status, NBTAV_ERROR_CONFLICTING_PROCESSES);
    EXPECT_THAT(report.message, HasSubstr("<process>Busy Editor</process>"));

    // The program is still running, so the retry runs into the same conflict and the workflow
    // waits once more instead of failing.
    session().retry(request);
    EXPECT_EQ(session().await().status, NBTAV_ERROR_CONFLICTING_PROCESSES);

    editor_.quit();
    session().retry(request);
    ASSERT_EQ(session().await().status, NBTAV_OK);
    EXPECT_EQ(treeOf(at("Apps/Sample")), files_);

    // The resent request must not have moved the record to the parent folder.
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ConflictTest, TheHostsListReplacesTheProducts) {
    const std::string list = newFolder() + "/conflicts.xml";
    // The empty list takes the place of the product's own, so the installation goes through
    // although the conflicting program is running.
    writeFile(list, "<ConflictingProcesses/>");
    const Request request = onMedia(product_);
    ASSERT_EQ(install(request.with("conflictXML", list)), NBTAV_OK);

    // The anchors make the expression match the whole process name. Now the host's list blocks the
    // uninstall, and the cancel that follows leaves the installed files untouched.
    writeFile(list, "<ConflictingProcesses><ConflictingProcess><RegularExpression>^" + editor_.name() +
                        "$</RegularExpression></ConflictingProcess></ConflictingProcesses>");
    EXPECT_EQ(uninstall(byVersion(product_).with("conflictXML", list)), NBTAV_ERROR_CONFLICTING_PROCESSES);
    session().cancel();
    EXPECT_EQ(session().await().status, NBTAV_ERROR_CANCELLED);
    EXPECT_EQ(filesOf(product_), files_);
}

TEST_F(ConflictTest, AWorkflowThatNeedsAHostWhoHasMovedOnIsCancelled) {
    const Request request = onMedia(product_);
    EXPECT_EQ(install(request), NBTAV_ERROR_CONFLICTING_PROCESSES);
    // Starting another workflow gives up the one that is waiting. The next report therefore
    // belongs to the first, and its message names the package and the conflict it was waiting for.
    ASSERT_EQ(session().start(nbtavInstallProduct, request), NBTAV_OK);
    const Report replaced = session().await();
    EXPECT_EQ(replaced.status, NBTAV_ERROR_CANCELLED);
    EXPECT_THAT(replaced.message, AllOf(HasSubstr("another workflow of the session"), HasSubstr("Core"),
                                        HasSubstr("status 131"), HasSubstr("Busy Editor")));

    // This one has most likely not begun to wait yet.
    session().terminate();
    EXPECT_EQ(session().reports().back().status, NBTAV_ERROR_CANCELLED);
    EXPECT_THAT(leftovers(), IsEmpty());
}

// Nobody cancelled it, and the host learns so from its last record.
TEST_F(ConflictTest, TheEndOfTheSessionDuringAWaitSaysWhichWaitItEnded) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_ERROR_CONFLICTING_PROCESSES);
    session().terminate();
    const Report last = session().reports().back();
    EXPECT_EQ(last.state, NBTAV_STATE_CANCELLED);
    EXPECT_THAT(last.message, AllOf(HasSubstr("Cancelled by the end of the session"), HasSubstr("Core"),
                                    HasSubstr("status 131"), HasSubstr("Busy Editor")));
    // The message has to fit on one line so that the log can contain it unbroken, which the next
    // check relies on.
    EXPECT_EQ(last.message.find('\n'), std::string::npos);
    EXPECT_THAT(log_.text(), HasSubstr(last.message));
}

TEST_F(ConflictTest, TheCallbackMayCancelWhileTheHostTerminates) {
    const Request request = onMedia(product_);
    for (int round = 0; round < 10; ++round) {
        Session host;
        // The cancel comes from inside the callback for each report, including one sent while
        // terminate is running, and has to be accepted each time.
        host.onReport([&](const Report&) { EXPECT_EQ(host.cancel(), NBTAV_OK); });
        ASSERT_EQ(host.start(nbtavInstallProduct, request), NBTAV_OK);
        // Odd rounds wait for a report first, so the termination comes after the conflict has been
        // reported. Even rounds terminate at once, with the callback and the termination
        // competing.
        if (round % 2) host.await();
        host.terminate();
        EXPECT_EQ(host.reports().back().status, NBTAV_ERROR_CANCELLED);
    }
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ConflictTest, TheCallbackMayRetryAndQueryButNotWaitForItself) {
    const Request request = onMedia(product_);
    Session& host = session();
    std::promise<void> finishing;
    host.onReport([&](const Report& report) {
        if (report.state == NBTAV_STATE_WAITING) {
            editor_.quit();
            EXPECT_EQ(host.retry(), NBTAV_OK);
        }
        if (!report.isFinal()) return;
        // A promise can be fulfilled once and throws the second time, so this relies on a single
        // final report.
        finishing.set_value();
        // Holds the callback until the main thread has entered the termination, which must wait
        // for this callback. The calls below are thus made while the session is ending.
        EXPECT_TRUE(
            eventually([&] { return log_.text().find("Inside nbtavTerminate") != std::string::npos; }));
        EXPECT_TRUE(isInstalled(product_));
        EXPECT_EQ(host.cancel(), NBTAV_OK);
        // A query and a cancel are still answered at this stage, but new work is refused.
        // Terminating from here is refused as well, since the callback would have to wait for its
        // own return.
        EXPECT_EQ(host.start(nbtavRepairProduct, request), NBTAV_ERROR_UNEXPECTED);
        EXPECT_EQ(nbtavTerminateSession(host.id()), NBTAV_ERROR_UNEXPECTED);
    });
    ASSERT_EQ(host.start(nbtavInstallProduct, request), NBTAV_OK);
    finishing.get_future().wait();
    host.terminate();
    // The cancel inside the final callback was accepted but has no effect on the recorded outcome.
    EXPECT_EQ(host.reports().back().state, NBTAV_STATE_COMPLETE);
}

}  // namespace
}  // namespace test
