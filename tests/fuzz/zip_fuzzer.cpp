/*
 * Unpacks the input three times into one destination, then removes that and requires that its
 * neighbour is unchanged and alone, and that the temporary folder is empty.
 */
#include <filesystem>
#include <tuple>

#include "fuzzer.h"
#include "tests/support/files.h"
#include "util/zip/unzip_handler.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMostBytes = 4 << 20;

ZLibCallbackAction stopWhenLarge(ZLibCBData* event) {
    uint64_t& written = *static_cast<uint64_t*>(event->userData);
    // The count runs on through all three runs, so the limit of 4 << 20, or 4194304 bytes, applies
    // to their sum.
    written += event->bytesWritten;
    return written > kMostBytes ? ZLibCallbackAction::Stop : ZLibCallbackAction::Continue;
}

// An archive may close its own folders.
void removeTree(const fs::path& path) {
    // The status is that of a link itself, not of its target. Otherwise a link to a folder would
    // lead the removal out of the destination.
    if (fs::is_directory(fs::symlink_status(path))) {
        fs::permissions(path, fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(path)) {
            removeTree(entry);
        }
    }
    // A path that does not exist is no error here, as when the archive unpacked nothing.
    fs::remove(path);
}

}  // namespace

void fuzz::run(std::string_view input) {
    const std::string around = root() + "/around";
    const std::string destination = around + "/destination";
    test::writeFile(around + "/neighbour", "untouched");
    fs::create_directories(root() + "/tmp");

    UnzipHandler archive(fileWith(input, "archive.zip").c_str());
    archive.getUnzipSize();
    std::ignore = archive.gotoFile("package.tavx", /*byBaseName=*/true);

    // The second run meets the links and modes that the first has left.
    uint64_t written = 0;
    archive.setCallback(stopWhenLarge, &written);
    for (const bool dropFolders : {false, false, true}) {
        std::ignore = archive.unzipTo(destination.c_str(), dropFolders, UnzipHandler::kArchiveModes);
    }

    removeTree(destination);
    require(test::treeOf(around) == test::Tree{{"neighbour", "untouched"}});
    require(fs::is_empty(root() + "/tmp"));
}
