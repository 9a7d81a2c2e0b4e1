#include "bench/measure.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iostream>

#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace bench {
namespace {

using Runs = std::array<Cost, 3>;

double secondsOf(const timeval& time) {
    return time.tv_sec + time.tv_usec / 1e6;
}

// The clock, and what `who` (RUSAGE_SELF or RUSAGE_CHILDREN) has used so far.
Cost reading(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const std::chrono::duration<double> now = std::chrono::steady_clock::now().time_since_epoch();
    return {now.count(), secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

Cost costOf(int who, const std::function<void()>& work) {
    const Cost before = reading(who);
    work();
    const Cost after = reading(who);
    return {after.seconds - before.seconds, after.cpuSeconds - before.cpuSeconds, after.peakMiB};
}

Cost inOwnProcess(const std::function<Cost()>& measure) {
    const test::ScratchFolder folder;
    const std::string answer = folder.path() + "/cost";
    malloc_trim(0);  // or the child's peak would include what was freed here

    test::ChildProcess child([&] {
        try {
            const Cost cost = measure();
            std::ofstream(answer) << cost.seconds << ' ' << cost.cpuSeconds << ' ' << cost.peakMiB;
            return EXIT_SUCCESS;
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            return EXIT_FAILURE;
        }
    });
    Cost cost;
    if (child.wait() != EXIT_SUCCESS ||
        !(std::ifstream(answer) >> cost.seconds >> cost.cpuSeconds >> cost.peakMiB)) {
        throw std::runtime_error("a run has failed");
    }
    return cost;
}

Cost summaryOf(Runs runs) {
    const auto sorted = [&](double Cost::*field, size_t rank) {
        std::ranges::sort(runs, {}, field);
        return runs[rank].*field;
    };
    const size_t middle = runs.size() / 2;
    return {sorted(&Cost::seconds, middle), sorted(&Cost::cpuSeconds, middle),
            sorted(&Cost::peakMiB, runs.size() - 1)};
}

}  // namespace

Cost Cost::operator+(const Cost& other) const {
    return {seconds + other.seconds, cpuSeconds + other.cpuSeconds, std::max(peakMiB, other.peakMiB)};
}

Cost measureWorkflow(const std::string& root, test::Session::Workflow workflow,
                     const test::Request& request) {
    return inOwnProcess([&] {
        const test::ScopedVariable variable("NBTAV_ROOT", root);
        test::Session session;
        return costOf(RUSAGE_SELF, [&] {
            if (const nbtavStatus status = session.run(workflow, request)) {
                throw std::runtime_error("the workflow ended with status " + std::to_string(status));
            }
        });
    });
}

Cost measureCommand(const std::string& shellCommand) {
    return inOwnProcess([&] { return costOf(RUSAGE_CHILDREN, [&] { test::shell(shellCommand); }); });
}

Cost measureWork(const std::function<void()>& work) {
    return inOwnProcess([&] { return costOf(RUSAGE_SELF, work); });
}

void flushWrites() {
    test::shell("sync --file-system " + test::shellWord(std::filesystem::temp_directory_path().string()));
}

Outcome sideBySide(const std::function<Cost()>& ours, const std::function<Cost()>& reference) {
    Runs ourRuns;
    Runs referenceRuns;
    for (size_t round = 0; round < ourRuns.size(); ++round) {
        flushWrites();
        ourRuns[round] = ours();
        flushWrites();
        referenceRuns[round] = reference();
    }
    return {summaryOf(ourRuns), summaryOf(referenceRuns)};
}

}  // namespace bench
