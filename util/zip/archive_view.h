#pragma once

#include <minizip/unzip.h>

#include "util/zip/archive_layout.h"

// Opens the archive in `archive` for minizip as `layout` describes it: its bytes up to the end of the
// directory, then the layout's own end records. minizip reads through a descriptor of its own.
unzFile openArchiveView(int archive, const ArchiveLayout& layout);
