#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/processes.h"

namespace test {

// Runs the example host on a request file with the failing calls (support/failing_calls) beneath it,
// numbering those below `root`, with these settings of theirs. Its output goes to `output`, unless that is
// empty. Answers the host's exit status.
inline int runHostWithFailingCalls(const std::string& command, const std::string& request,
                                   const std::string& root,
                                   const std::map<std::string, std::string>& settings,
                                   const std::string& output = "") {
    ChildProcess host([&] {
        setenv("LD_PRELOAD", NBTAV_FAILING_CALLS, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        setenv("NBTAV_TEST_FAULT_BELOW", root.c_str(), 1);
        for (const auto& [name, value] : settings)
            setenv(name.c_str(), value.c_str(), 1);
        if (!output.empty() &&
            (!freopen(output.c_str(), "w", stdout) || !freopen(output.c_str(), "a", stderr))) {
            return EXIT_FAILURE;
        }
        return execl(NBTAV_EXAMPLE_HOST, "nbtav-host", command.c_str(), request.c_str(), nullptr);
    });
    return host.wait();
}

}  // namespace test
