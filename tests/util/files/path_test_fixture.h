/*
 * Gives tests a scratch root and turns names relative to it into FileSystemPath objects.
 */
#pragma once

#include <string_view>

#include "tests/support/scratch_root.h"
#include "util/files/file_system_path.h"

class PathTest : public test::ScratchRootTest {
protected:
    FileSystemPath path(std::string_view relative) const { return FileSystemPath(at(relative)); }
};
