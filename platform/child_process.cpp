#include "platform/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <tuple>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/program_file.h"
#include "platform/settings.h"

// A program is never the host's own child. A short-lived supervisor stands between the two and reports
// through a pipe, so a host that ignores SIGCHLD or reaps every child cannot swallow an exit status, and a
// program that is left running passes to init.
namespace platform {
namespace {

constexpr int kSignalStatusBase = 128;
constexpr int kReportFd = STDERR_FILENO + 1;
constexpr int kProgramFd = kReportFd + 1;
constexpr int kBusyAttempts = 100;
constexpr int kBusyPauseMilliseconds = 10;

enum class Wait : bool { No, Yes };

struct Report {
    Launch launch = Launch::CannotStart;
    int status = -1;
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

std::vector<std::string> argumentsOf(const Command& command) {
    std::vector<std::string> arguments = {command.program};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    return arguments;
}

std::vector<std::string> environmentFor(const std::optional<User>& user) {
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        variables.emplace_back(*entry);
    }
    if (!user) return variables;

    const auto set = [&](const std::string& prefix, const std::string& value) {
        std::erase_if(variables, [&](const std::string& variable) { return variable.starts_with(prefix); });
        variables.push_back(prefix + value);
    };
    set("HOME=", user->home);
    set("USER=", user->name);
    set("LOGNAME=", user->name);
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

// Everything is allocated by the constructor: in a fork of a threaded host only async-signal-safe calls may
// be made.
class Launcher {
public:
    Launcher(const Command& command, int program, std::optional<User> user, Wait wait)
        : command_(command),
          user_(std::move(user)),
          wait_(wait),
          arguments_(argumentsOf(command)),
          environment_(environmentFor(user_)),
          groups_(groupsOf(user_)),
          program_(fcntl(program, F_DUPFD_CLOEXEC, kProgramFd + 1)) {}

    ChildResult launch() {
        if (!reports_ || !output_ || !program_) return {};
        const pid_t supervisor = forkWithSignalsBlocked();
        if (supervisor < 0) return {};
        if (supervisor == 0) supervise();

        const ScopeGuard reap([&] { retryOnInterrupt([&] { return waitpid(supervisor, nullptr, 0); }); });
        reports_.writer.close();
        output_.writer.close();
        std::string output = captures() ? readToEnd(output_.reader.get()).value_or("") : "";
        const Report report = receive(reports_.reader.get(), Report{});
        return {report.launch, report.status, std::move(output)};
    }

private:
    bool captures() const { return command_.streams == Streams::CaptureOutput && wait_ == Wait::Yes; }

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
        if (command_.streams != Streams::Inherit) {
            const int null = open("/dev/null", O_RDWR);
            if (dup2(null, STDIN_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) return false;
            if (dup2(captures() ? output_.writer.get() : null, STDOUT_FILENO) < 0) return false;
        }
        if (dup2(reports_.writer.get(), kReportFd) < 0 || dup2(program_.get(), kProgramFd) < 0) return false;
        closefrom(kProgramFd + 1);
        return fcntl(kReportFd, F_SETFD, FD_CLOEXEC) == 0 && fcntl(kProgramFd, F_SETFD, FD_CLOEXEC) == 0;
    }

    Report startProgram() const {
        // Closed without a word by a successful execve.
        Pipe failures;
        const pid_t program = failures ? _Fork() : -1;
        if (program < 0) return {};
        if (program == 0) {
            send(failures.writer.get(), execute());
            _exit(EXIT_FAILURE);
        }

        failures.writer.close();
        Report report{receive(failures.reader.get(), Launch::Started)};
        if (report.launch == Launch::Started && wait_ == Wait::No) return report;

        int status = 0;
        if (waitpid(program, &status, 0) == program) {
            report.status = WIFSIGNALED(status) ? kSignalStatusBase + WTERMSIG(status) : WEXITSTATUS(status);
        }
        return report;
    }

    // Returns only on failure.
    Launch execute() const {
        if (user_ && !become(*user_)) return Launch::CannotSwitchUser;
        if (wait_ == Wait::No) setsid();

        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A script's interpreter opens the script by its descriptor's name, so a script alone keeps it open.
        if (executeProgram() == ENOENT && fcntl(kProgramFd, F_SETFD, 0) == 0) executeProgram();
        return Launch::CannotStart;
    }

    // The error of the last attempt. A program that was only just written is busy while another thread's
    // fork still has its descriptor.
    int executeProgram() const {
        for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
            execveat(kProgramFd, "", arguments_.get(), environment_.get(), AT_EMPTY_PATH);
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

    const Command& command_;
    const std::optional<User> user_;
    const Wait wait_;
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
    ChildResult result = Launcher(command, program->fd.get(), std::move(user), wait).launch();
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
