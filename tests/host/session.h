#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "nbtav/nbtav.h"
#include "tests/host/request.h"

namespace test {

// What one progress callback said.
struct Report {
    int state = NBTAV_STATE_IDLE;
    nbtavStatus status = NBTAV_OK;
    float percent = 0;
    std::string message{};

    bool isFinal() const;
};

// A session of the library that logs to the newest LogCapture and records its callbacks. When it is
// terminated, the test fails unless every workflow has made exactly one final callback, and that one last.
class Session {
public:
    using Workflow = nbtavStatus (*)(const char*, const char*, nbtavProgressCallback);

    // Throws when the library refuses.
    explicit Session(nbtavUserMode mode = NBTAV_USER_MODE_DEFAULT);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    const char* id() const { return id_.c_str(); }

    nbtavStatus start(Workflow workflow, const Request& request);

    // The next report that ends a workflow or waits for the host. Throws if none comes.
    Report await();

    // Both: the status of the call if that fails, else that of the report.
    nbtavStatus run(Workflow workflow, const Request& request);

    nbtavStatus cancel() const;
    nbtavStatus retry(const Request& request = {}) const;
    void terminate();

    // `action` runs inside each callback, before the report can be awaited. Set it while no workflow runs.
    void onReport(std::function<void(const Report&)> action) { action_ = std::move(action); }

    std::vector<Report> reports() const;

private:
    static void record(nbtavProgressInfo* info);

    std::string id_;
    bool terminated_ = false;
    int started_ = 0;
    std::function<void(const Report&)> action_;

    mutable std::mutex mutex_;
    std::condition_variable reported_;
    std::vector<Report> reports_;
    size_t awaited_ = 0;
};

}  // namespace test
