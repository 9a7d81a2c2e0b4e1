#pragma once

// Room on the database's volume that only the note that a removal has begun may take. An uninstall is what
// makes room on a full disk, and it may not remove a file before that note is on the disk.
namespace NB::note_room {

// Makes the room where it is missing or short. A failure only logs: without the room, an uninstall on a full
// disk fails before it removes anything, and says why.
void keep();

// Gives the room back to the volume; true when there was room to give.
[[nodiscard]] bool release();

}  // namespace NB::note_room
