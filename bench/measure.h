#pragma once

#include <functional>
#include <string>

#include "tests/host/session.h"

// Timing one piece of work, in a process of its own. Failures throw.
namespace bench {

struct Cost {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;  // resident

    // Of one after the other.
    Cost operator+(const Cost& other) const;
};

// From the call to the final callback, with `root` as the machine root and the log discarded.
Cost measureWorkflow(const std::string& root, test::Session::Workflow workflow, const test::Request& request);

Cost measureCommand(const std::string& shellCommand);

// Of `work`, which throws to fail.
Cost measureWork(const std::function<void()>& work);

// Returns when everything written to the scratch folders' volume is on the disk.
void flushWrites();

struct Outcome {
    Cost ours;
    Cost reference;
};

// Runs the two in turn, three times each and with no earlier writes pending. Keeps the median times and the
// highest peak.
Outcome sideBySide(const std::function<Cost()>& ours, const std::function<Cost()>& reference);

}  // namespace bench
