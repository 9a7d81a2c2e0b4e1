/*
 * Saves a close-on-exec duplicate of a stream's descriptor, puts the replacement over its number,
 * and copies the saved one back on destruction.
 */
#include "tests/support/host_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace test {

ReplacedStream::ReplacedStream(int number, int replacement)
    : number_(number), saved_(fcntl(number, F_DUPFD_CLOEXEC, 0)) {
    if (saved_ < 0 || dup2(replacement, number) < 0) throw std::runtime_error("cannot replace a stream");
}

ReplacedStream::~ReplacedStream() {
    dup2(saved_, number_);
    close(saved_);
}

}  // namespace test
