/*
 * Writes, reads and inspects files through the standard library and lstat alone, keeping no state
 * between calls. The mode and owner lookups share one lstat helper, which throws with the path in
 * its message. The tree snapshot takes file contents from the same reader that callers use.
 */
#include "tests/support/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace test {
namespace {

namespace fs = std::filesystem;

struct stat statusOf(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), path);
    return status;
}

}  // namespace

void writeFile(const std::string& path, std::string_view content, mode_t mode) {
    // A bare name such as a.txt has no parent path, so the path is made absolute first.
    fs::create_directories(fs::absolute(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    // The flush brings out a failed write here, before the stream's destructor would swallow it.
    if (!(file << content << std::flush)) throw std::runtime_error("cannot write " + path);
    fs::permissions(path, fs::perms(mode));
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << file.rdbuf();
    return std::move(content).str();
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

mode_t modeOf(const std::string& path) {
    // 0100644 becomes 0644: the file type bits go, while setuid, setgid and sticky stay.
    return statusOf(path).st_mode & ALLPERMS;
}

uid_t ownerOf(const std::string& path) {
    return statusOf(path).st_uid;
}

Tree treeOf(const std::string& folder) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The link test comes first, as is_directory follows links and would take a link to a
        // folder for a folder.
        tree[entry.path().lexically_relative(folder)] = entry.is_symlink()
                                                            ? "-> " + fs::read_symlink(entry).string()
                                                        : entry.is_directory() ? "<folder>"
                                                                               : readFile(entry.path());
    }
    return tree;
}

std::string randomBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::ranges::generate(bytes,
                          [engine = std::mt19937(seed)]() mutable { return static_cast<char>(engine()); });
    return bytes;
}

}  // namespace test
