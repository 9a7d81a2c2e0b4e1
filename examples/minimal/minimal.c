/* Installs the product that a request names: minimal "$(cat request.xml)" */
#include <nbtav/nbtav.h>
#include <stdio.h>
#include <stdlib.h>

static nbtavStatus outcome;

static void on_progress(nbtavProgressInfo* info) {
    printf("%.0f%%\n", info->overallPercent);
    outcome = info->status;
}

int main(int argc, char** argv) {
    char* session;
    if (argc != 2 || nbtavCreateSession(&session, NULL, NBTAV_USER_MODE_DEFAULT) != NBTAV_OK) return 2;

    nbtavStatus status = nbtavInstallProduct(session, argv[1], on_progress);
    nbtavTerminateSession(session); /* returns after the final callback */
    free(session);

    if (status == NBTAV_OK) status = outcome;
    printf("status %u\n", status);
    return status != NBTAV_OK;
}
