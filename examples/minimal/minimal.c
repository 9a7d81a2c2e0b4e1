/* Installs the product that a request file names: minimal request.xml */
#define _POSIX_C_SOURCE 200809L

#include <nbtav/nbtav.h>
#include <stdio.h>
#include <stdlib.h>

static nbtavStatus outcome;

static void on_progress(nbtavProgressInfo* info) {
    printf("%.0f%%\n", info->overallPercent);
    outcome = info->status;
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
        status = nbtavInstallProduct(session, request, on_progress);
        nbtavTerminateSession(session); /* returns after the final callback */
        free(session);
        if (status == NBTAV_OK) status = outcome;
    }
    free(request);

    printf("status %u\n", status);
    return status != NBTAV_OK;
}
