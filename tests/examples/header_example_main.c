/* Runs the example of <nbtav/nbtav.h> as it stands there: header_example REQUEST.xml */
#define _POSIX_C_SOURCE 200809L

#include <nbtav/nbtav.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>

#include "header_example.c"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* file = fopen(argv[1], "r");
    char* request = NULL;
    size_t capacity = 0;
    if (!file || getdelim(&request, &capacity, '\0', file) < 0) return 2;
    fclose(file);

    const nbtavStatus status = install(request);
    free(request);
    printf("status %u\n", status);
    return status != NBTAV_OK;
}
