#define _GNU_SOURCE

#include "download_log.h"

#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The library reads its settings with secure_getenv, and so must whoever wants to find what it wrote. */
static const char* setting(const char* name) {
    const char* value = secure_getenv(name);
    return value && *value ? value : NULL;
}

static struct passwd* user_with_id_text(const char* text) {
    char* end;
    errno = 0;
    const unsigned long uid = text ? strtoul(text, &end, 10) : 0;
    if (!text || end == text || errno || uid > (uid_t)-1) return NULL;
    return getpwuid((uid_t)uid);
}

static struct passwd* active_seat_owner(void) {
    static const char kKey[] = "\nACTIVE_UID=";
    char seat[4096];
    FILE* file = fopen("/run/systemd/seats/seat0", "re");
    const size_t length = file ? fread(seat, 1, sizeof seat - 1, file) : 0;
    if (file) fclose(file);
    seat[length] = '\0';
    const char* found = strstr(seat, kKey);
    return found ? user_with_id_text(found + strlen(kKey)) : NULL;
}

/* NBTAV_CONSOLE_USER, else the owner of the active seat, else whoever ran sudo, else the real user unless
 * that is root; else the effective user. */
static struct passwd* home_owner(void) {
    struct passwd* user = NULL;
    const char* name = setting("NBTAV_CONSOLE_USER");
    if (name) {
        user = getpwnam(name);
    } else {
        user = active_seat_owner();
        if (!user) user = user_with_id_text(setting("SUDO_UID"));
        const uid_t kRoot = 0;
        if (!user && getuid() != kRoot) user = getpwuid(getuid());
    }
    return user ? user : getpwuid(geteuid());
}

char* download_log_path(void) {
    static const char kLog[] = "Library/Logs/Brightvale/WUP/KelvoDownload/ZOV.log";
    const struct passwd* user = home_owner();
    if (!user) return NULL;

    char* path = NULL;
    const char* root = setting("NBTAV_ROOT");
    char full_root[PATH_MAX];
    int length;
    if (root) {
        length = asprintf(&path, "%s/Users/%s/%s", realpath(root, full_root) ? full_root : root,
                          user->pw_name, kLog);
    } else {
        length = asprintf(&path, "%s/%s", strcmp(user->pw_dir, "/") == 0 ? "" : user->pw_dir, kLog);
    }
    return length < 0 ? NULL : path;
}
