/* Installs the product that a request file names: minimal request.xml */
#define _POSIX_C_SOURCE 200809L

#include <nbtav/nbtav.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>

static sem_t finished; /* posted by the final callback */
static nbtavStatus outcome;

static void on_progress(nbtavProgressInfo* info) {
    if (info->state == NBTAV_STATE_WAITING) {
        /* A host with a user would have the cause mended and retry. This one has nobody to ask. */
        printf("waiting: status %u %s\n", info->status, info->message);
        nbtavControlProgress(info->sessionId, NBTAV_CONTROL_CANCEL, "");
        return;
    }
    printf("%.0f%%\n", info->overallPercent);
    if (info->state != NBTAV_STATE_RUNNING) {
        outcome = info->status;
        sem_post(&finished);
    }
}

/* The whole file as one string, to be freed; null if it cannot be read. */
static char* read_file(const char* path) {
    char* text = NULL;
    size_t capacity = 0;
    FILE* file = fopen(path, "r");
    if (file && getdelim(&text, &capacity, '\0', file) < 0) {
        free(text);
        text = NULL;
    }
    if (file) fclose(file);
    return text;
}

int main(int argc, char** argv) {
    char* request = argc == 2 ? read_file(argv[1]) : NULL;
    if (!request) {
        fputs("usage: minimal REQUEST.xml\n", stderr);
        return 2;
    }

    char* session;
    nbtavStatus status = nbtavCreateSession(&session, NULL, NBTAV_USER_MODE_DEFAULT);
    if (status == NBTAV_OK) {
        sem_init(&finished, 0, 0);
        status = nbtavInstallProduct(session, request, on_progress);
        if (status == NBTAV_OK) {
            while (sem_wait(&finished) != 0)
                continue; /* a signal woke it */
            status = outcome;
        }
        nbtavTerminateSession(session);
        free(session);
    }
    free(request);

    printf("status %u\n", status);
    return status != NBTAV_OK;
}
