#include "engine/database/note_room.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/product/location.h"
#include "platform/disk_space.h"
#include "platform/io.h"
#include "platform/plain_files.h"
#include "util/log/host_log.h"

namespace NB::note_room {
namespace {

constexpr HostLog kLog("NBTAVDBHelper");

// More than the journal and the new pages of the note take.
constexpr uint64_t kRoom = 64 << 10;
constexpr mode_t kMode = 0600;
constexpr uint64_t kBlockBytes = 512;  // the unit of st_blocks

std::optional<std::string> roomFile() {
    const std::optional<std::string> database = TAVWrapper::productDatabasePath();
    if (!database) return std::nullopt;
    return *database + "-room";
}

}  // namespace

void keep() {
    const std::optional<std::string> file = roomFile();
    if (!file) return;
    const platform::UniqueFd room = platform::openPlainFile(*file, O_RDWR | O_CREAT | O_CLOEXEC, kMode);
    struct stat status {};
    const bool isKept = room && fstat(room.get(), &status) == 0 &&
                        static_cast<uint64_t>(status.st_blocks) * kBlockBytes >= kRoom;
    if (isKept || (room && platform::setLengthAndReserve(room.get(), kRoom))) return;
    const int error = errno;
    kLog.warn("Unable to keep room for the note of a removal in '%s': %s", *file, platform::errorText(error));
}

bool release() {
    const std::optional<std::string> file = roomFile();
    if (!file || !platform::removeFile(*file)) return false;
    kLog.info("Gave the room kept in '%s' to the note of a removal", *file);
    return true;
}

}  // namespace NB::note_room
