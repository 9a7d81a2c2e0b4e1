/*
 * Gives libFuzzer its two entry points and the fuzzers their shared helpers. Initialization sets
 * the scratch root and the log function before the first input arrives, and each input then goes
 * to the `run` of the fuzzer that is linked in.
 */
#include "fuzzer.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"
#include "util/log/host_log.h"

namespace fuzz {
namespace {

void formatAndDrop(int, const char*, const char*, const char*, const char*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // With no buffer and size 0, vsnprintf still reads every argument that the format names, so a
    // mismatch between them can show.
    std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
}

}  // namespace

const std::string& root() {
    // Made at the first call and kept until the process exits, so files from one input are still
    // there for the next.
    static const test::ScratchFolder folder;
    return folder.path();
}

std::string fileWith(std::string_view content, const std::string& name) {
    const std::string path = root() + "/" + name;
    test::writeFile(path, content);
    return path;
}

void require(bool condition, std::source_location where) {
    if (condition) return;
    std::fprintf(stderr, "%s:%u: requirement not met\n", where.file_name(), where.line());
    std::abort();
}

}  // namespace fuzz

extern "C" {

int LLVMFuzzerInitialize(int*, char***) {
    setenv("NBTAV_ROOT", fuzz::root().c_str(), 1);
    NB::setHostLogFunction(fuzz::formatAndDrop);
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run({reinterpret_cast<const char*>(data), size});
    return 0;
}

// The linker sends the library's sleeps here: an input that is retried would otherwise cost seconds.
int __wrap_nanosleep(const timespec*, timespec*) {
    return 0;
}
}
