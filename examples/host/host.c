/* A command-line host for libnbtav, to read and to copy:
 *
 *     nbtav-host [-v] VERB REQUEST.xml
 *
 * It exits 0 when the work is done, 1 when it failed, 2 when it was called wrongly and 130 when Ctrl-C
 * cancelled it. The progress callback only shows what happens and wakes the main thread, which makes every
 * decision. */
#define _GNU_SOURCE

#include <fcntl.h>
#include <nbtav/nbtav.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "download_log.h"
#include "status_text.h"

typedef nbtavStatus (*Workflow)(const char* session, const char* request, nbtavProgressCallback callback);

/* The steps that a workflow takes for each package, in their order, as the nouns that name them. */
typedef enum { STEP_DOWNLOAD, STEP_EXTRACT, STEP_INSTALL, STEP_COUNT } Step;

static const struct {
    const char* verb;
    Workflow start;
    const char* steps[STEP_COUNT]; /* null for a step that the workflow does not take */
} kWorkflows[] = {
    {"install", nbtavInstallProduct, {"download", "extraction", "install"}},
    {"update", nbtavInstallUpdate, {"download", "extraction", "update"}},
    {"uninstall", nbtavUnInstallProduct, {NULL, NULL, "uninstall"}},
    {"repair", nbtavRepairProduct, {NULL, NULL, "repair"}},
    {"download", nbtavDownloadProduct, {"download", NULL, NULL}},
};

enum { EXIT_USAGE = 2, EXIT_INTERRUPTED = 128 + SIGINT };

static const char kUsage[] =
    "usage: nbtav-host [-v] install|update|uninstall|repair|download|status|launch REQUEST.xml\n"
    "  -v      writes the library's log lines to the standard error\n"
    "  --help  shows this\n"
    "It exits 0 when the work is done, 1 when it failed, 2 when it was called wrongly and 130 when Ctrl-C\n"
    "cancelled it.\n";

/* Events reach the main thread through a pipe, which is safe from the callback and from a signal handler. */
typedef enum { EVENT_INTERRUPT, EVENT_WAITING, EVENT_COMPLETE, EVENT_FAILED } Event;
static int event_pipe[2];

static void post(Event event) {
    if (write(event_pipe[1], &event, sizeof event) < 0) abort();
}

static void on_interrupt(int signal_number) {
    (void)signal_number;
    post(EVENT_INTERRUPT);
}

/* A reader that has gone away, such as a pager that Ctrl-C ended too, makes writes fail instead of ending the
 * host before it has cancelled. A handler, unlike SIG_IGN, is not inherited by the programs that the library
 * starts. */
static void on_broken_pipe(int signal_number) {
    (void)signal_number;
}

static void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action = {.sa_handler = handler, .sa_flags = SA_RESTART};
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, NULL);
}

static void on_log(int level, const char* module, const char* component, const char* reserved1,
                   const char* reserved2, const char* format, ...) {
    (void)module, (void)reserved1, (void)reserved2;
    va_list arguments;
    va_start(arguments, format);
    flockfile(stderr);
    fprintf(stderr, "[%d] %s: ", level, component);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    funlockfile(stderr);
    va_end(arguments);
}

/* A failure that comes without a record, as a call's own status, has its cause in a log line of level 50 or 60.
 * Without -v the host keeps the first such line since the call began, to show it with the status. */
enum { LEVEL_ERROR = 50 };
static pthread_mutex_t reason_lock = PTHREAD_MUTEX_INITIALIZER;
static char first_reason[1024];

static void keep_reason(int level, const char* module, const char* component, const char* reserved1,
                        const char* reserved2, const char* format, ...) {
    (void)module, (void)component, (void)reserved1, (void)reserved2;
    if (level < LEVEL_ERROR) return;
    pthread_mutex_lock(&reason_lock);
    if (!first_reason[0]) {
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(first_reason, sizeof first_reason, format, arguments);
        va_end(arguments);
    }
    pthread_mutex_unlock(&reason_lock);
}

static void forget_reason(void) {
    pthread_mutex_lock(&reason_lock);
    first_reason[0] = '\0';
    pthread_mutex_unlock(&reason_lock);
}

/* What the final record told. Written by the callback's thread, read once the session has ended. */
static struct {
    nbtavStatus status;
    bool download_failed;
} outcome = {NBTAV_OK, false};

/* The steps of the running workflow; none for the calls that are not workflows. */
static const char* const* workflow_steps;
static const char* const kNoSteps[STEP_COUNT];

static bool in_download_range(nbtavStatus status) {
    return status >= NBTAV_ERROR_DOWNLOAD && status <= NBTAV_ERROR_VALIDATION_DATA;
}

/* A machine's fault can stop any step; every other status of the download range comes from a download. */
static bool only_downloads_give(nbtavStatus status) {
    return in_download_range(status) && status != NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM &&
           status != NBTAV_ERROR_DOWNLOAD_DISK_FULL && status != NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED;
}

/* The step in which a package stopped, or STEP_COUNT when the record does not tell: a step that has not
 * reported any progress yet has the same percent as one that the workflow does not take. */
static Step stopped_step(const nbtavPackageProgressInfo* package) {
    const float percents[STEP_COUNT] = {package->downloadPercent, package->extractPercent,
                                        package->installPercent};
    Step taken[STEP_COUNT];
    int count = 0;
    for (int step = 0; step < STEP_COUNT; ++step) {
        if (workflow_steps[step]) taken[count++] = (Step)step;
    }
    if (count == 1) return taken[0];
    for (int i = 0; i < count; ++i) {
        const float percent = percents[taken[i]];
        const bool began = percent >= 0 || (i > 0 && percents[taken[i - 1]] >= 100);
        if (began && percent < 100) return taken[i];
    }
    return STEP_COUNT;
}

static const nbtavPackageProgressInfo* failed_package(const nbtavProgressInfo* info) {
    for (uint32_t i = 0; i < info->packageCount; ++i) {
        if (info->packages[i].status == info->status) return &info->packages[i];
    }
    return NULL;
}

/* `failed` names what failed, or is empty. */
static void explain(const char* failed, nbtavStatus status, const char* details) {
    fprintf(stderr, "nbtav-host: %s%s (status %u)\n", failed, status_text(status), status);
    if (*details) fprintf(stderr, "%s\n", details);
}

/* Names the package and the step that failed, as far as the record tells, and remembers whether it was a
 * download, whose details are in the download engine's log. */
static void explain_failure(const nbtavProgressInfo* info) {
    const nbtavPackageProgressInfo* package = failed_package(info);
    const Step step = package ? stopped_step(package) : STEP_COUNT;
    char failed[200] = "";
    if (step != STEP_COUNT) {
        snprintf(failed, sizeof failed, "the %s of %s failed: ", workflow_steps[step], package->packageName);
    } else if (package) {
        snprintf(failed, sizeof failed, "%s failed: ", package->packageName);
    }
    explain(failed, info->status, info->message);

    /* Where the record does not tell the step, the status may; and a workflow that only downloads fails in
     * nothing else. */
    const bool only_downloads = workflow_steps[STEP_DOWNLOAD] && !workflow_steps[STEP_EXTRACT];
    outcome.download_failed = step == STEP_DOWNLOAD ||
                              (step == STEP_COUNT && (only_downloads_give(info->status) ||
                                                      (only_downloads && in_download_range(info->status))));
}

/* The logs tell more than a message or a kept line. */
static void point_to_logs(bool verbose, const char* download_log) {
    if (outcome.status == NBTAV_OK || outcome.status == NBTAV_ERROR_CANCELLED) return;
    if (!verbose) fputs("nbtav-host: -v shows why, in the library's log lines\n", stderr);
    if (outcome.download_failed && download_log) {
        fprintf(stderr, "nbtav-host: the download engine logs in %s\n", download_log);
    }
}

static void show_progress(const nbtavProgressInfo* info) {
    static const char kBar[] = "########################################";
    const int width = sizeof kBar - 1;
    const int percent = (int)info->overallPercent;
    if (isatty(STDOUT_FILENO)) {
        const bool goes_on = info->state == NBTAV_STATE_RUNNING;
        printf("\r[%-*.*s] %3d%%%s", width, width * percent / 100, kBar, percent, goes_on ? "" : "\n");
    } else {
        printf("%d%%\n", percent);
    }
    fflush(stdout);
}

static void on_progress(nbtavProgressInfo* info) {
    show_progress(info);
    if (info->state == NBTAV_STATE_RUNNING) return;
    if (info->state == NBTAV_STATE_COMPLETE) {
        post(EVENT_COMPLETE);
        return;
    }
    if (info->state == NBTAV_STATE_WAITING) {
        explain("", info->status, info->message);
        post(EVENT_WAITING);
        return;
    }
    outcome.status = info->status;
    if (info->state == NBTAV_STATE_FAILED) {
        explain_failure(info);
    } else {
        explain("", info->status, info->message);
    }
    post(EVENT_FAILED);
}

/* The whole file, to be freed; null after saying why not. */
static char* read_request(const char* path) {
    char* text = NULL;
    size_t capacity = 0;
    FILE* file = fopen(path, "re");
    if (!file || getdelim(&text, &capacity, '\0', file) < 0) {
        fprintf(stderr, "nbtav-host: cannot read a request from %s\n", path);
        free(text);
        text = NULL;
    }
    if (file) fclose(file);
    return text;
}

/* The request is read again, so that the user can correct a proxy password in it before answering. */
static void answer(const char* session, const char* path) {
    char line[80];
    const bool yes = fgets(line, sizeof line, stdin) && strchr("yY\n", line[0]);
    char* request = yes ? read_request(path) : NULL;
    if (!request || nbtavControlProgress(session, NBTAV_CONTROL_RETRY, request) != NBTAV_OK) {
        nbtavControlProgress(session, NBTAV_CONTROL_CANCEL, "");
    }
    free(request);
}

typedef enum { WORKFLOW_COMPLETE, WORKFLOW_FAILED, WORKFLOW_INTERRUPTED } Ending;

static Ending follow_workflow(const char* session, const char* path) {
    bool asking = false;
    bool interrupted = false;
    for (;;) {
        struct pollfd inputs[] = {{event_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(inputs, asking ? 2 : 1, -1) < 0) continue;
        if (!inputs[0].revents) {
            asking = false;
            answer(session, path);
            continue;
        }

        Event event;
        if (read(event_pipe[0], &event, sizeof event) < 0) continue;
        switch (event) {
        case EVENT_INTERRUPT:
            interrupted = true;
            nbtavControlProgress(session, NBTAV_CONTROL_CANCEL, "");
            break;
        case EVENT_WAITING:
            fputs("Retry? [Y/n] ", stderr);
            asking = true;
            break;
        case EVENT_COMPLETE:
            return WORKFLOW_COMPLETE;
        case EVENT_FAILED:
            return interrupted ? WORKFLOW_INTERRUPTED : WORKFLOW_FAILED;
        }
    }
}

/* For the status of a call; the callback's thread may still log meanwhile. */
static bool succeeded(nbtavStatus status) {
    if (status != NBTAV_OK) {
        outcome.status = status;
        pthread_mutex_lock(&reason_lock);
        explain("", status, first_reason);
        pthread_mutex_unlock(&reason_lock);
    }
    return status == NBTAV_OK;
}

static int run_workflow(Workflow start, const char* session, const char* request, const char* path) {
    /* An install changes the working directory. */
    char* full_path = realpath(path, NULL);
    handle(SIGINT, on_interrupt);
    int result = EXIT_FAILURE;
    forget_reason();
    if (succeeded(start(session, request, on_progress))) {
        static const int kResults[] = {
            [WORKFLOW_COMPLETE] = EXIT_SUCCESS,
            [WORKFLOW_FAILED] = EXIT_FAILURE,
            [WORKFLOW_INTERRUPTED] = EXIT_INTERRUPTED,
        };
        result = kResults[follow_workflow(session, full_path ? full_path : path)];
    }
    free(full_path);
    return result;
}

static bool show_status(const char* session, const char* request) {
    int installed;
    forget_reason();
    if (!succeeded(nbtavGetProductInstallStatus(session, request, &installed))) return false;
    puts(installed ? "installed" : "not installed");
    return true;
}

static int usage(void) {
    fputs(kUsage, stderr);
    return EXIT_USAGE;
}

static int run(const char* verb, const char* session, const char* request, const char* path) {
    if (strcmp(verb, "status") == 0) return show_status(session, request) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (strcmp(verb, "launch") == 0) {
        forget_reason();
        return succeeded(nbtavLaunchProduct(session, request, NULL)) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    for (size_t i = 0; i < sizeof kWorkflows / sizeof kWorkflows[0]; ++i) {
        if (strcmp(verb, kWorkflows[i].verb) != 0) continue;
        workflow_steps = kWorkflows[i].steps;
        return run_workflow(kWorkflows[i].start, session, request, path);
    }
    return usage();
}

static bool is_verb(const char* word) {
    bool known = strcmp(word, "status") == 0 || strcmp(word, "launch") == 0;
    for (size_t i = 0; i < sizeof kWorkflows / sizeof kWorkflows[0]; ++i) {
        known = known || strcmp(word, kWorkflows[i].verb) == 0;
    }
    return known;
}

typedef struct {
    bool verbose;
    bool help;
    const char* verb;
    const char* path;
} Arguments;

/* Options may stand anywhere among the two operands. False for anything else, before any work begins. */
static bool parse(int argc, char** argv, Arguments* arguments) {
    const char** operands[] = {&arguments->verb, &arguments->path};
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-v") == 0) {
            arguments->verbose = true;
        } else if (strcmp(argv[i], "--help") == 0) {
            arguments->help = true;
        } else if (argv[i][0] == '-' || count == sizeof operands / sizeof operands[0]) {
            return false;
        } else {
            *operands[count++] = argv[i];
        }
    }
    return arguments->help || (count == sizeof operands / sizeof operands[0] && is_verb(arguments->verb));
}

int main(int argc, char** argv) {
    Arguments arguments = {0};
    if (!parse(argc, argv, &arguments)) return usage();
    if (arguments.help) {
        fputs(kUsage, stdout);
        return EXIT_SUCCESS;
    }

    workflow_steps = kNoSteps;
    handle(SIGPIPE, on_broken_pipe);
    if (pipe2(event_pipe, O_CLOEXEC) != 0) return EXIT_FAILURE;
    char* request = read_request(arguments.path);
    if (!request) return EXIT_FAILURE;
    char* download_log = download_log_path();

    int result = EXIT_FAILURE;
    char* session;
    nbtavLogMessageFn log = arguments.verbose ? on_log : keep_reason;
    if (succeeded(nbtavCreateSession(&session, log, NBTAV_USER_MODE_SYSTEM_LANGUAGE))) {
        result = run(arguments.verb, session, request, arguments.path);
        nbtavTerminateSession(session);
        free(session);
    }
    if (result == EXIT_FAILURE) point_to_logs(arguments.verbose, download_log);
    free(download_log);
    free(request);
    return result;
}
