/*
 * Has libuuid draw random bytes and writes them out as capital text.
 */
#include "platform/uuid.h"

#include <uuid/uuid.h>

namespace platform {

std::string newUuid() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[UUID_STR_LEN];
    uuid_unparse_upper(bytes, text);
    return text;
}

}  // namespace platform
