#pragma once

// While it lives, a standard stream of this process is another descriptor: a host started from a terminal,
// a pipe or a log file. The stream that was there comes back at the end.
namespace test {

class ReplacedStream {
public:
    ReplacedStream(int number, int replacement);
    ReplacedStream(const ReplacedStream&) = delete;
    ReplacedStream& operator=(const ReplacedStream&) = delete;
    ~ReplacedStream();

private:
    int number_;
    int saved_;
};

}  // namespace test
