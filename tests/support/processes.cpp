#include "tests/support/processes.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>

namespace test {
namespace {

// The number after `key` in a file of "key value" lines, such as /proc/self/status.
uint64_t procValue(const char* file, std::string_view key) {
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key)) return std::stoull(line.substr(key.size()));
    }
    return 0;
}

}  // namespace

size_t peakMemory() {
    return procValue("/proc/self/status", "VmHWM:") << 10;
}

size_t restartPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return peakMemory();
}

uint64_t bytesWrittenSoFar() {
    return procValue("/proc/self/io", "wchar:");
}

std::string shellWord(std::string_view text) {
    std::string word = "'";
    for (const char c : text) {
        c == '\'' ? word += "'\\''" : word += c;
    }
    return word + "'";
}

std::string shell(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "re");
    if (!pipe) throw std::system_error(errno, std::generic_category(), command);
    std::string output;
    char chunk[4096];
    while (const size_t count = fread(chunk, 1, sizeof chunk, pipe)) {
        output.append(chunk, count);
    }
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
    return output;
}

bool eventually(const std::function<bool()>& condition) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

ChildProcess::ChildProcess(const std::function<int()>& body) {
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ > 0) return;

    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // noexcept: an exception must not unwind into the parent's fixtures and clean them up.
    _exit([&]() noexcept { return body(); }());
}

int ChildProcess::wait() {
    int status = 0;
    if (status_ < 0 && TEMP_FAILURE_RETRY(waitpid(pid_, &status, 0)) == pid_) {
        status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    return status_;
}

int ChildProcess::kill() {
    if (status_ < 0) ::kill(pid_, SIGKILL);
    return wait();
}

std::vector<int> runTogether(const std::vector<std::function<int()>>& bodies) {
    int start[2];
    if (pipe2(start, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const std::function<int()>& body : bodies) {
        children.push_back(std::make_unique<ChildProcess>([&] {
            close(start[1]);
            char ignored = 0;
            // The end of the pipe, which comes when the parent closes it, is the signal.
            std::ignore = TEMP_FAILURE_RETRY(read(start[0], &ignored, 1));
            return body();
        }));
    }
    close(start[0]);
    close(start[1]);

    std::vector<int> statuses;
    for (const auto& child : children) {
        statuses.push_back(child->wait());
    }
    return statuses;
}

}  // namespace test
