/* A command-line host for libnbtav, to read and to copy:
 *
 *     nbtav-host [-v] VERB REQUEST.xml
 *
 * The progress callback only shows what happens and wakes the main thread, which makes every decision. */
#define _GNU_SOURCE

#include <fcntl.h>
#include <nbtav/nbtav.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "status_text.h"

typedef nbtavStatus (*Workflow)(const char* session, const char* request, nbtavProgressCallback callback);

static const struct {
    const char* verb;
    Workflow start;
} kWorkflows[] = {
    {"install", nbtavInstallProduct},     {"update", nbtavInstallUpdate},
    {"uninstall", nbtavUnInstallProduct}, {"repair", nbtavRepairProduct},
    {"download", nbtavDownloadProduct},
};

enum { EXIT_USAGE = 2 };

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

/* The last status explained. Written by the callback's thread, read once the session has ended. */
static nbtavStatus last_explained = NBTAV_OK;

static void explain(nbtavStatus status, const char* details) {
    fprintf(stderr, "nbtav-host: %s (status %u)\n", status_text(status), status);
    if (*details) fprintf(stderr, "%s\n", details);
    last_explained = status;
}

/* Many failures carry no message: their reasons are only in the logs. */
static void point_to_logs(bool verbose) {
    if (last_explained == NBTAV_OK || last_explained == NBTAV_ERROR_CANCELLED) return;
    if (!verbose) fputs("nbtav-host: -v shows why, in the library's log lines\n", stderr);
    fputs(
        "nbtav-host: downloads are logged in Library/Logs/Brightvale/WUP/KelvoDownload/ZOV.log "
        "in the console user's home\n",
        stderr);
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
    explain(info->status, info->message);
    post(info->state == NBTAV_STATE_WAITING ? EVENT_WAITING : EVENT_FAILED);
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

static bool follow_workflow(const char* session, const char* path) {
    bool asking = false;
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
            nbtavControlProgress(session, NBTAV_CONTROL_CANCEL, "");
            break;
        case EVENT_WAITING:
            fputs("Retry? [Y/n] ", stderr);
            asking = true;
            break;
        case EVENT_COMPLETE:
        case EVENT_FAILED:
            return event == EVENT_COMPLETE;
        }
    }
}

static bool succeeded(nbtavStatus status) {
    if (status != NBTAV_OK) explain(status, "");
    return status == NBTAV_OK;
}

static bool run_workflow(Workflow start, const char* session, const char* request, const char* path) {
    /* An install changes the working directory. */
    char* full_path = realpath(path, NULL);
    signal(SIGINT, on_interrupt);
    const bool done = succeeded(start(session, request, on_progress)) &&
                      follow_workflow(session, full_path ? full_path : path);
    free(full_path);
    return done;
}

static bool show_status(const char* session, const char* request) {
    int installed;
    if (!succeeded(nbtavGetProductInstallStatus(session, request, &installed))) return false;
    puts(installed ? "installed" : "not installed");
    return true;
}

static int usage(void) {
    fputs(
        "usage: nbtav-host [-v] install|update|uninstall|repair|download|status|launch REQUEST.xml\n"
        "  -v  writes the library's log lines to the standard error\n",
        stderr);
    return EXIT_USAGE;
}

static int run(const char* verb, const char* session, const char* request, const char* path) {
    if (strcmp(verb, "status") == 0) return show_status(session, request) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (strcmp(verb, "launch") == 0) {
        return succeeded(nbtavLaunchProduct(session, request, NULL)) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    for (size_t i = 0; i < sizeof kWorkflows / sizeof kWorkflows[0]; ++i) {
        if (strcmp(verb, kWorkflows[i].verb) != 0) continue;
        return run_workflow(kWorkflows[i].start, session, request, path) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    return usage();
}

int main(int argc, char** argv) {
    const bool verbose = argc > 1 && strcmp(argv[1], "-v") == 0;
    if (argc != 3 + verbose) return usage();
    const char* verb = argv[argc - 2];
    const char* path = argv[argc - 1];

    if (pipe2(event_pipe, O_CLOEXEC) != 0) return EXIT_FAILURE;
    char* request = read_request(path);
    if (!request) return EXIT_FAILURE;

    int result = EXIT_FAILURE;
    char* session;
    if (succeeded(nbtavCreateSession(&session, verbose ? on_log : NULL, NBTAV_USER_MODE_SYSTEM_LANGUAGE))) {
        result = run(verb, session, request, path);
        nbtavTerminateSession(session);
        free(session);
    }
    if (result != EXIT_SUCCESS) point_to_logs(verbose);
    free(request);
    return result;
}
