/*
 * Feeds packets about tasks to a ProgressManager and checks the reports the host receives. A test
 * tracks packages with their actions, in most cases then sets the weights of the phases, queues
 * packets and lets deliver run the manager's thread over them. State and outcome are shared across
 * the whole workflow, so one task's wait, failure or cancel decides what is heard of the others. A
 * test that goes for a second round calls initialize first, as tasks of the previous round would
 * still count.
 */
#include <algorithm>
#include <stdexcept>

#include "engine_test.h"

namespace test {
namespace {

using namespace NB;
using testing::ElementsAre;
using testing::Field;
using Kind = NBProgressType;
using Action = NBActionType;

// Packets are posted before the thread starts, so that their order in the queue is known.
class Progress : public EngineTest {
protected:
    // The size goes into the JSON unquoted, so it must be a number written as text. All packages
    // are called P; the pointer in a packet is what tells them apart. With no actions, the package
    // is built but the fixture's manager does not track it.
    const NBTAVPackage& track(std::initializer_list<Action> actions, const std::string& size = "1000") {
        const NBTAVPackage& package =
            *productFrom(R"({"packages": {"package": [{"PackageName": "P", "DownloadSize": )" + size +
                         R"(, "ExtractSize": )" + size + "}]}}")
                 .packages[0];
        for (const Action action : actions) {
            progress.addTaskToTrack(package, action);
        }
        return package;
    }

    void post(const NBTAVPackage& package, Action action, Kind kind, uint64_t bytes = 0) {
        progress.sendProgress({&package, action, kind, NBTAV_OK, bytes});
    }

    // What the host hears of the packets posted since the last call.
    std::vector<Report> deliver() {
        // Earlier reports are dropped first. Stopping has to let the thread work off the queue,
        // since the reports are read right after it.
        host.forget();
        progress.startManagerThread();
        progress.stopManagerThread();
        return host.reports();
    }
};

TEST_F(Progress, PhasesAreWeightedAndCreditedOnce) {
    const NBTAVPackage& first = track({Action::Download, Action::Extract, Action::Install});
    track({Action::Extract});
    progress.setTaskContributionPercentage(NBWorkflowType::Install, false);

    post(first, Action::Download, Kind::TaskRunning, 500);
    post(first, Action::Download, Kind::TaskComplete, 1000);
    post(first, Action::Extract, Kind::TaskRunning, 900);
    // The byte count of a packet is the task's total so far, not an addition, so the repeated 900
    // must not be credited twice.
    post(first, Action::Extract, Kind::TaskRunning, 900);
    post(first, Action::Extract, Kind::TaskComplete, 1000);
    const std::vector<Report> reports = deliver();

    // A phase weighs 44.16 points here. After 500 of 1000 bytes the download yields 22.08. At the
    // end it yields all 44.16, one of two equal extractions adds 22.08, and with the 2 on top the
    // total is 68.24.
    constexpr float kWeight = 46 * 0.96f;
    EXPECT_FLOAT_EQ(reports.front().overallPercent, kWeight / 2);
    EXPECT_FLOAT_EQ(reports.back().overallPercent, 2 + kWeight + kWeight / 2);
    EXPECT_EQ(reports.back().downloadedBytes, 1000u);
    EXPECT_EQ(reports.back().packages[0].extractPercent, 100);
    // A phase reads -1 until something is heard of it, whether it is tracked, as here, or not
    // tracked at all, as the download of the second package.
    EXPECT_EQ(reports.back().packages[0].installPercent, -1);
    EXPECT_EQ(reports.back().packages[1].downloadPercent, -1);
}

TEST_F(Progress, PercentsStayInRangeAndNeverFall) {
    const std::initializer_list<Action> actions = {Action::Download, Action::Extract, Action::Install};
    for (const int count : {2, 33, 34, 40, 150}) {
        // With size 0 there is nothing to divide by, yet 100 must be reached. Three packages of
        // the largest size already exceed 64 bits in sum, so the totals must not wrap around.
        for (const char* size : {"0", "1000", "9223372036854775807"}) {
            SCOPED_TRACE(std::to_string(count) + " packages of " + size);
            progress.initialize();
            std::vector<const NBTAVPackage*> packages;
            std::generate_n(std::back_inserter(packages), count, [&] { return &track(actions, size); });
            progress.setTaskContributionPercentage(NBWorkflowType::Install, false);
            for (const NBTAVPackage* package : packages) {
                for (const Action action : actions) {
                    // More bytes than the package has, followed by a completion with fewer: the
                    // percentage may neither pass 100 nor drop back.
                    post(*package, action, Kind::TaskRunning, 1500);
                    post(*package, action, Kind::TaskComplete, 1000);
                }
            }
            progress.sendProgress({.kind = Kind::WorkflowComplete});

            const std::vector<Report> reports = deliver();
            ASSERT_GT(reports.size(), 5u);
            for (const auto percent :
                 {&Report::overallPercent, &Report::downloadPercent, &Report::installPercent}) {
                float before = 0;
                for (const Report& report : reports) {
                    ASSERT_GE(report.*percent, before);
                    before = report.*percent;
                }
                // Holds the last value seen, so every percentage has to end at exactly 100.
                EXPECT_EQ(before, 100);
            }
            EXPECT_EQ(std::ranges::count(reports, WorkflowState::Complete, &Report::state), 1);
        }
    }
}

TEST_F(Progress, RunningIsThrottledButErrorsAreNot) {
    // With an hour between reports, none becomes due by time during the test; what arrives was let
    // through for its kind.
    ProgressManager throttled("session", processor, std::chrono::hours(1));
    throttled.setProgressCallBack(Host::callback);
    const NBTAVPackage& package = track({});
    throttled.addTaskToTrack(package, Action::Download);
    throttled.setTaskContributionPercentage(NBWorkflowType::Download, false);

    // Totals again: the last one stands for 200 of 1000 bytes, hence the 20 percent below. Adding
    // them up would give 60.
    for (const uint64_t bytes : {5, 195, 200, 200}) {
        throttled.sendProgress({&package, Action::Download, Kind::TaskRunning, NBTAV_OK, bytes});
    }
    throttled.sendProgress({.kind = Kind::WorkflowRunning});
    throttled.sendProgress({&package, Action::Download, Kind::TaskResumableError, 124, 0, 0, "why"});
    // The first progress after a wait changes the state, so it is reported despite the interval,
    // and the message of the wait is cleared.
    throttled.sendProgress({&package, Action::Download, Kind::TaskRunning});
    throttled.startManagerThread();
    throttled.stopManagerThread();

    const std::vector<Report> reports = host.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].state, WorkflowState::Waiting);
    EXPECT_EQ(reports[0].message, "why");
    EXPECT_EQ(reports[0].packages[0].status, 124u);
    EXPECT_EQ(reports[1].downloadPercent, 20);
    EXPECT_EQ(reports[1].message, "");
}

TEST_F(Progress, AWaitIsTheLastWordUntilItsTaskGoesOn) {
    const NBTAVPackage& waiting = track({Action::Download});
    const NBTAVPackage& busy = track({Action::Download});
    progress.setTaskContributionPercentage(NBWorkflowType::Download, false);

    post(waiting, Action::Download, Kind::TaskRunning, 500);
    progress.sendProgress({&waiting, Action::Download, Kind::TaskResumableError, 124});
    post(busy, Action::Download, Kind::TaskComplete);
    // Of three packets only the wait is reported. The earlier progress brings no report, and the
    // other task's completion must not hide that the user is being waited for.
    EXPECT_THAT(deliver(), ElementsAre(Field(&Report::status, 124)));
    EXPECT_EQ(progress.overallState(), WorkflowState::Waiting);

    post(waiting, Action::Download, Kind::TaskRunning);
    // The packet carries 0 bytes, which takes nothing back: 500 of the waiting task and all 1000
    // of the completed one make 1500 of 2000, or 75 percent.
    EXPECT_THAT(deliver(), ElementsAre(AllOf(Field(&Report::state, WorkflowState::Running),
                                             Field(&Report::downloadPercent, 75))));
}

TEST_F(Progress, AFailureIsTheLastWord) {
    const NBTAVPackage& failing = track({Action::Install});
    const NBTAVPackage& busy = track({Action::Install});
    progress.setTaskContributionPercentage(NBWorkflowType::Install, true);

    post(busy, Action::Install, Kind::TaskRunning, 500);
    progress.sendProgress({&busy, Action::Install, Kind::TaskResumableError, 131});
    // The first failure wins. It replaces the wait before it, and the later failure 101 and the
    // completion change nothing.
    progress.sendProgress({&failing, Action::Install, Kind::TaskFatalError, 146});
    post(busy, Action::Install, Kind::TaskComplete);
    progress.sendProgress({.kind = Kind::WorkflowFatalError, .status = 101});
    progress.sendProgress({.kind = Kind::WorkflowComplete});
    // Asked before the thread has run: a failure settles the workflow when it is sent, not when it
    // is delivered.
    EXPECT_FALSE(progress.cancelUnlessSettled());

    EXPECT_THAT(deliver(), ElementsAre(Field(&Report::status, 146)));
    EXPECT_EQ(progress.waitForOutcome(), WorkflowState::Failed);

    // A cancel that comes after the failure brings no further report and leaves the state at
    // Failed.
    progress.sendProgress({.kind = Kind::CancelStarted, .status = 129});
    EXPECT_FALSE(progress.cancelUnlessSettled());
    EXPECT_THAT(deliver(), ElementsAre());
    EXPECT_EQ(progress.overallState(), WorkflowState::Failed);
}

TEST_F(Progress, ACancelCountsOnlyWhileWorkRemains) {
    post(track({Action::Repair}), Action::Repair, Kind::TaskRunning, 500);
    // The first call settles the workflow as cancelled and brings the report with status 129, so
    // the second finds nothing to cancel and the later 130 goes unheard.
    EXPECT_TRUE(progress.cancelUnlessSettled());
    EXPECT_FALSE(progress.cancelUnlessSettled());
    progress.sendProgress({.kind = Kind::WorkflowFatalError, .status = 130});
    EXPECT_THAT(deliver(), ElementsAre(Field(&Report::status, 129)));

    progress.initialize();
    // The only tracked task is complete, which settles the workflow without a WorkflowComplete
    // packet.
    post(track({Action::Repair}), Action::Repair, Kind::TaskComplete);
    EXPECT_FALSE(progress.cancelUnlessSettled());
    EXPECT_THAT(deliver(), ElementsAre());
    EXPECT_EQ(progress.waitForOutcome(), WorkflowState::Complete);
}

TEST_F(Progress, ACallbackThatThrowsFailsTheWorkflow) {
    // Runs on the manager's thread, where an exception that escaped would end the process.
    host.onReport = [](const Report&) {
        EXPECT_TRUE(ProgressManager::isProgressThread());
        throw std::runtime_error("from the host");
    };
    progress.sendProgress({.kind = Kind::WorkflowRunning});
    progress.sendProgress({.kind = Kind::WorkflowRunning});

    // The first report throws, and the failure is then reported with 101. That call throws too but
    // must not cause another report, and the second packet is not reported.
    EXPECT_THAT(deliver(), ElementsAre(Field(&Report::status, 0), Field(&Report::status, 101)));
    EXPECT_EQ(progress.waitForOutcome(), WorkflowState::Failed);
    EXPECT_FALSE(ProgressManager::isProgressThread());
}

}  // namespace
}  // namespace test
