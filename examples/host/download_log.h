#ifndef DOWNLOAD_LOG_H
#define DOWNLOAD_LOG_H

/* The full path of the download engine's log, to be freed; null when no user's home can be found. It lies in
 * the home of the console user, found the way the library finds it, or of the effective user when there is
 * none. Call it before a workflow starts: an install changes the working directory, which a relative
 * NBTAV_ROOT is read against. */
char* download_log_path(void);

#endif
