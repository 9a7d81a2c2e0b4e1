#ifndef STATUS_TEXT_H
#define STATUS_TEXT_H

#include <nbtav/nbtav.h>

/* What a status means, in words for the user. */
const char* status_text(nbtavStatus status);

#endif
