#include "platform/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <ctime>
#include <sstream>
#include <tuple>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/program_file.h"
#include "platform/settings.h"

// A program is never the host's own child. A short-lived supervisor stands between the two and reports
// through a pipe, so a host that ignores SIGCHLD or reaps every child cannot swallow an exit status, and a
// program that is left running passes to init. The supervisor is root's, so a user whose program it waits
// for cannot stop it; it keeps the program's time limit.
namespace platform {
namespace {

constexpr int kSignalStatusBase = 128;
constexpr int kReportFd = STDERR_FILENO + 1;
constexpr int kProgramFd = kReportFd + 1;
constexpr int kBusyAttempts = 100;
constexpr int kBusyPauseMilliseconds = 10;
// What a user's program writes is kept for the log up to this much; the rest is read and dropped.
constexpr size_t kLoggedOutputLimit = 64 * 1024;
constexpr char kLoginSearchPath[] = "/usr/local/bin:/usr/bin:/bin";
constexpr char kFallbackShell[] = "/bin/sh";

enum class Wait : bool { No, Yes };

struct Report {
    Launch launch = Launch::CannotStart;
    int status = -1;
    bool outOfTime = false;
};

template <class T>
void send(int fd, const T& value) {
    // A report that cannot be sent leaves the parent the child's exit status, which it reads in any case.
    std::ignore = writeAll(fd, {reinterpret_cast<const char*>(&value), sizeof value});
}

template <class T>
T receive(int fd, T otherwise) {
    T value;
    return readUpTo(fd, {reinterpret_cast<char*>(&value), sizeof value}) == sizeof value ? value : otherwise;
}

// A host may have closed its standard streams; their numbers must stay free for the child's.
UniqueFd aboveStandardStreams(UniqueFd fd) {
    return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, kReportFd));
}

struct Pipe {
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        reader = aboveStandardStreams(UniqueFd(ends[0]));
        writer = aboveStandardStreams(UniqueFd(ends[1]));
    }

    explicit operator bool() const { return reader && writer; }

    UniqueFd reader;
    UniqueFd writer;
};

// Texts in the form that execve takes.
class TextArray {
public:
    explicit TextArray(std::vector<std::string> texts) : texts_(std::move(texts)) {
        for (std::string& text : texts_) {
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
    }
    TextArray(const TextArray&) = delete;
    TextArray& operator=(const TextArray&) = delete;

    char* const* get() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// A point in time that a wait may not pass, or none. Only async-signal-safe calls.
class Deadline {
public:
    explicit Deadline(std::optional<std::chrono::milliseconds> limit) : bounded_(limit.has_value()) {
        if (!limit) return;
        clock_gettime(CLOCK_MONOTONIC, &end_);
        end_.tv_sec += static_cast<time_t>(limit->count() / 1000);
        end_.tv_nsec += static_cast<long>(limit->count() % 1000) * 1'000'000;
    }

    explicit operator bool() const { return bounded_; }

    // Whether `fd` became readable, or was closed at the other end, before the deadline.
    bool awaitReadable(int fd) const {
        pollfd entry{fd, POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&entry, 1, millisecondsLeft());
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

private:
    int millisecondsLeft() const {
        if (!bounded_) return -1;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = (end_.tv_sec - now.tv_sec) * 1000LL + (end_.tv_nsec - now.tv_nsec) / 1'000'000;
        return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }

    bool bounded_;
    timespec end_{};
};

// Where each standard stream of the program comes from.
enum class Source { Host, Null, Pipe };

struct StreamPlan {
    Source input;
    Source output;
    Source errors;

    bool collects() const { return output == Source::Pipe || errors == Source::Pipe; }
};

StreamPlan planFor(Streams streams, bool forUser, Wait wait) {
    const Source collected = wait == Wait::Yes ? Source::Pipe : Source::Null;
    switch (streams) {
    case Streams::Inherit:
        if (!forUser) return {Source::Host, Source::Host, Source::Host};
        return {Source::Null, collected, collected};
    case Streams::Discard:
        return {Source::Null, Source::Null, Source::Null};
    case Streams::CaptureOutput:
        return {Source::Null, collected, Source::Null};
    }
    return {Source::Null, Source::Null, Source::Null};
}

std::vector<std::string> argumentsOf(const Command& command) {
    std::vector<std::string> arguments = {command.program};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    return arguments;
}

// Root's own program keeps the host's environment; a user's gets what her login would give her.
std::vector<std::string> environmentFor(const std::optional<User>& user) {
    std::vector<std::string> variables;
    if (!user) {
        for (char** entry = environ; entry && *entry; ++entry) {
            variables.emplace_back(*entry);
        }
        return variables;
    }
    variables = {"HOME=" + user->home, "USER=" + user->name, "LOGNAME=" + user->name,
                 "SHELL=" + (user->shell.empty() ? std::string(kFallbackShell) : user->shell),
                 std::string("PATH=") + kLoginSearchPath};
    std::ranges::move(settings::localeVariables(), std::back_inserter(variables));
    return variables;
}

std::vector<gid_t> groupsOf(const std::optional<User>& user) {
    std::vector<gid_t> groups;
    if (!user) return groups;
    int count = 0;
    while (getgrouplist(user->name.c_str(), user->gid, groups.data(), &count) < 0 &&
           static_cast<size_t>(count) > groups.size()) {
        groups.resize(count);
    }
    groups.resize(count);
    return groups;
}

// What the program writes, read until the supervisor reports. What is left then is taken without waiting:
// the program has ended, and whatever it left running may hold the pipe open for ever.
std::string collect(int output, int reports, size_t limit) {
    std::string text;
    char buffer[16 * 1024];
    const auto take = [&] {
        const ssize_t count = retryOnInterrupt([&] { return read(output, buffer, sizeof buffer); });
        if (count > 0) text.append(buffer, std::min(static_cast<size_t>(count), limit - text.size()));
        return count > 0;
    };
    pollfd entries[] = {{output, POLLIN, 0}, {reports, POLLIN, 0}};
    while (retryOnInterrupt([&] { return poll(entries, 2, -1); }) > 0 && entries[1].revents == 0) {
        if (entries[0].revents != 0 && !take()) entries[0].fd = -1;
    }
    if (entries[0].fd >= 0 && fcntl(output, F_SETFL, O_NONBLOCK) == 0) {
        while (take()) {
        }
    }
    return text;
}

// How one program is to be started, settled before the fork.
struct StartPlan {
    int program;                           // its descriptor
    std::optional<std::string> path = {};  // the path to start it by instead
    std::optional<User> user = {};         // whose rights it runs with; none for root's own
    std::optional<std::chrono::milliseconds> timeLimit = {};
};

// Everything is allocated by the constructor: in a fork of a threaded host only async-signal-safe calls may
// be made.
class Launcher {
public:
    Launcher(const Command& command, StartPlan plan, Wait wait)
        : user_(std::move(plan.user)),
          path_(std::move(plan.path)),
          wait_(wait),
          streams_(planFor(command.streams, user_.has_value(), wait)),
          outputLimit_(command.streams == Streams::CaptureOutput ? SIZE_MAX : kLoggedOutputLimit),
          timeLimit_(plan.timeLimit),
          arguments_(argumentsOf(command)),
          environment_(environmentFor(user_)),
          groups_(groupsOf(user_)),
          program_(fcntl(plan.program, F_DUPFD_CLOEXEC, kProgramFd + 1)) {}

    ChildResult launch() {
        if (!reports_ || !output_ || !program_) return {};
        const pid_t supervisor = forkWithSignalsBlocked();
        if (supervisor < 0) return {};
        if (supervisor == 0) supervise();

        const ScopeGuard reap([&] { retryOnInterrupt([&] { return waitpid(supervisor, nullptr, 0); }); });
        reports_.writer.close();
        output_.writer.close();
        std::string output =
            streams_.collects() ? collect(output_.reader.get(), reports_.reader.get(), outputLimit_) : "";
        const Report report = receive(reports_.reader.get(), Report{});
        return {report.launch, report.status, std::move(output), report.outOfTime};
    }

private:
    // The host's signal handlers must not run in the copy.
    static pid_t forkWithSignalsBlocked() {
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t pid = fork();
        if (pid != 0) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return pid;
    }

    [[noreturn]] void supervise() const {
        for (int number = 1; number < NSIG; ++number) {
            signal(number, SIG_DFL);
        }
        if (arrangeDescriptors()) send(kReportFd, startProgram());
        _exit(0);
    }

    bool arrangeDescriptors() const {
        const int null = open("/dev/null", O_RDWR);
        const auto place = [&](Source source, int number) {
            if (source == Source::Host) return true;
            return dup2(source == Source::Pipe ? output_.writer.get() : null, number) >= 0;
        };
        // A host without standard streams has /dev/null opened at one of their numbers; the output is the
        // only stream that is collected without the errors, so it goes last.
        if (!place(streams_.input, STDIN_FILENO) || !place(streams_.errors, STDERR_FILENO) ||
            !place(streams_.output, STDOUT_FILENO)) {
            return false;
        }
        if (dup2(reports_.writer.get(), kReportFd) < 0 || dup2(program_.get(), kProgramFd) < 0) return false;
        closefrom(kProgramFd + 1);
        return fcntl(kReportFd, F_SETFD, FD_CLOEXEC) == 0 && fcntl(kProgramFd, F_SETFD, FD_CLOEXEC) == 0;
    }

    Report startProgram() const {
        // Closed without a word by a successful execve.
        Pipe failures;
        const Deadline deadline(timeLimit_);
        const pid_t program = failures ? _Fork() : -1;
        if (program < 0) return {};
        if (program == 0) {
            send(failures.writer.get(), execute());
            _exit(EXIT_FAILURE);
        }

        failures.writer.close();
        // The wait for her program to start is bounded too, since she may stop it first; and one that
        // cannot be waited for within its limit is not left to run.
        const UniqueFd ending(deadline ? static_cast<int>(syscall(SYS_pidfd_open, program, 0)) : -1);
        Report report;
        if (deadline && !ending) {
            kill(program, SIGKILL);
        } else if (deadline && !deadline.awaitReadable(failures.reader.get())) {
            report = {.launch = Launch::Started, .outOfTime = true};
        } else {
            report.launch = receive(failures.reader.get(), Launch::Started);
            if (report.launch == Launch::Started && wait_ == Wait::No) return report;
            report.outOfTime =
                deadline && report.launch == Launch::Started && !deadline.awaitReadable(ending.get());
        }
        if (report.outOfTime) kill(-program, SIGKILL);

        int status = 0;
        if (waitpid(program, &status, 0) == program) {
            report.status = WIFSIGNALED(status) ? kSignalStatusBase + WTERMSIG(status) : WEXITSTATUS(status);
        }
        return report;
    }

    // Returns only on failure.
    Launch execute() const {
        if (user_ || wait_ == Wait::No) setsid();
        if (user_ && !become(*user_)) return Launch::CannotSwitchUser;
        if (user_ && chdir(user_->home.c_str()) != 0 && chdir("/") != 0) return Launch::CannotStart;

        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The path may lead through a folder of root's that she cannot enter, which the descriptor needs not.
        if (path_) executeProgram(By::Path);
        // A script's interpreter opens the script by its descriptor's name, so a script alone keeps it open.
        if (executeProgram(By::Descriptor) == ENOENT && fcntl(kProgramFd, F_SETFD, 0) == 0) {
            executeProgram(By::Descriptor);
        }
        return Launch::CannotStart;
    }

    enum class By { Path, Descriptor };

    // The error of the last attempt. A program that was only just written is busy while another thread's
    // fork still has its descriptor.
    int executeProgram(By by) const {
        for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
            if (by == By::Path) {
                execve(path_->c_str(), arguments_.get(), environment_.get());
            } else {
                execveat(kProgramFd, "", arguments_.get(), environment_.get(), AT_EMPTY_PATH);
            }
            if (errno != ETXTBSY) break;
            poll(nullptr, 0, kBusyPauseMilliseconds);
        }
        return errno;
    }

    // Not through the C library: it would wait for every thread on its list to follow, and `_Fork` leaves on
    // that list any thread that a fork handler has started.
    bool become(const User& user) const {
        return syscall(SYS_setgroups, groups_.size(), groups_.data()) == 0 &&
               syscall(SYS_setresgid, user.gid, user.gid, user.gid) == 0 &&
               syscall(SYS_setresuid, user.uid, user.uid, user.uid) == 0;
    }

    const std::optional<User> user_;
    const std::optional<std::string> path_;
    const Wait wait_;
    const StreamPlan streams_;
    const size_t outputLimit_;
    const std::optional<std::chrono::milliseconds> timeLimit_;
    const TextArray arguments_;
    const TextArray environment_;
    const std::vector<gid_t> groups_;
    // Above the numbers that the child's descriptors are moved to.
    const UniqueFd program_;
    Pipe reports_;
    Pipe output_;
};

bool isExecutableFile(const std::string& path) {
    const auto status = fileStatus(path);
    return status.isPresent() && S_ISREG(status->st_mode) && access(path.c_str(), X_OK) == 0;
}

// Root's own rights only for what nobody else can change; the console user's for what is in her place.
ChildResult start(const Command& command, Wait wait) {
    const auto program = openProgram(command.program);
    if (!program) return {};
    std::optional<User> user = command.user;
    if (user && user->uid == kRootUser) user.reset();
    if (!user && program->place.kind != PlaceKind::Own) {
        if (program->place.refused() || !program->place.user) {
            return {.launch = Launch::Refused, .place = program->place};
        }
        user = program->place.user;
    }
    StartPlan plan{.program = program->fd.get()};
    if (program->startsByPath(user ? user->uid : geteuid())) plan.path = program->path;
    if (user) plan.timeLimit = command.timeLimit.value_or(settings::programTimeLimit());
    plan.user = std::move(user);
    ChildResult result = Launcher(command, std::move(plan), wait).launch();
    result.place = program->place;
    return result;
}

}  // namespace

ChildResult run(const Command& command) {
    return start(command, Wait::Yes);
}

ChildResult spawn(const Command& command) {
    return start(command, Wait::No);
}

std::optional<std::string> findProgram(const std::string& name) {
    std::istringstream folders(settings::programSearchPath());
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string path = joinPath(folder, name);
        if (folder.starts_with('/') && isExecutableFile(path)) return path;
    }
    return std::nullopt;
}

}  // namespace platform
