#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// `text` as one word of a shell command.
std::string shellWord(std::string_view text);

// Runs a shell command and returns what it printed. Throws unless it exits with 0.
std::string shell(const std::string& command);

// Waits for a state that announces itself by no event, such as a file that another process makes. False if it
// has not come after a minute.
bool eventually(const std::function<bool()>& condition);

// A forked copy of the test that runs `body` and exits with its result. It never outlives this object or the
// test's process. Fork before starting threads.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& body);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    pid_t pid() const { return pid_; }

    // The exit status, or 128 plus the signal that ended it.
    int wait();

    // SIGKILL, then `wait`.
    int kill();

private:
    pid_t pid_;
    int status_ = -1;
};

// The most memory that this process has held so far, and the bytes that it has handed to write calls of any
// kind, by every thread.
size_t peakMemory();
uint64_t bytesWrittenSoFar();

// Has `peakMemory` count again from what the process holds now, and answers that.
size_t restartPeakMemory();

// A sanitizer keeps what is freed for a while, and more of it than a memory bound.
inline constexpr bool kMeasuresMemory =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif

// Runs each body in a forked child of its own, all of them released at the same moment, and answers their
// exit statuses in order.
std::vector<int> runTogether(const std::vector<std::function<int()>>& bodies);

}  // namespace test
