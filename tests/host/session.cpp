#include "tests/host/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/log_capture.h"

namespace test {
namespace {

// A callback has no context, and a root has only one session.
Session* current = nullptr;

}  // namespace

bool Report::isFinal() const {
    return state == NBTAV_STATE_COMPLETE || state == NBTAV_STATE_CANCELLED || state == NBTAV_STATE_FAILED;
}

Session::Session(nbtavUserMode mode) {
    char* id = nullptr;
    if (const nbtavStatus status = nbtavCreateSession(&id, LogCapture::function, mode)) {
        throw std::runtime_error("no session: status " + std::to_string(status));
    }
    id_ = id;
    free(id);
    current = this;
}

Session::~Session() {
    if (terminated_) return;
    cancel();
    terminate();
}

nbtavStatus Session::start(Workflow workflow, const Request& request) {
    const nbtavStatus status = workflow(id(), request.xml().c_str(), record);
    if (status == NBTAV_OK) ++started_;
    return status;
}

Report Session::await() {
    std::unique_lock lock(mutex_);
    while (reported_.wait_for(lock, std::chrono::minutes(3), [&] { return awaited_ < reports_.size(); })) {
        const Report& report = reports_[awaited_++];
        if (report.state != NBTAV_STATE_RUNNING) return report;
    }
    throw std::runtime_error("the workflow has gone silent");
}

nbtavStatus Session::run(Workflow workflow, const Request& request) {
    const nbtavStatus status = start(workflow, request);
    return status == NBTAV_OK ? await().status : status;
}

nbtavStatus Session::cancel() const {
    return nbtavControlProgress(id(), NBTAV_CONTROL_CANCEL, "");
}

nbtavStatus Session::retry(const Request& request) const {
    return nbtavControlProgress(id(), NBTAV_CONTROL_RETRY, request.xml().c_str());
}

void Session::terminate() {
    terminated_ = true;
    EXPECT_EQ(nbtavTerminateSession(id()), NBTAV_OK);
    const std::vector<Report> all = reports();
    EXPECT_EQ(std::ranges::count_if(all, &Report::isFinal), started_);
    EXPECT_TRUE(all.empty() || all.back().isFinal());
}

std::vector<Report> Session::reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
}

void Session::record(nbtavProgressInfo* info) {
    Session& session = *current;
    const Report report{info->state, info->status, info->overallPercent, info->message};
    EXPECT_EQ(info->sessionId, session.id_);
    EXPECT_EQ(report.status == NBTAV_OK,
              report.state == NBTAV_STATE_RUNNING || report.state == NBTAV_STATE_COMPLETE)
        << "state " << report.state << " with status " << report.status;
    if (session.action_) session.action_(report);

    const std::lock_guard lock(session.mutex_);
    session.reports_.push_back(report);
    session.reported_.notify_all();
}

}  // namespace test
