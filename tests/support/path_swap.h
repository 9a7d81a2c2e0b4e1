#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

// What another user does to race a check against its use: exchanges two names on a thread of its own, for as
// long as the object lives. Both must exist, in one volume.
namespace test {

class PathSwap {
public:
    PathSwap(std::string first, std::string second);
    PathSwap(const PathSwap&) = delete;
    PathSwap& operator=(const PathSwap&) = delete;

    // Leaves each item under the name it had at the start.
    ~PathSwap();

    long swaps() const { return swaps_; }

private:
    std::string first_;
    std::string second_;
    std::atomic<long> swaps_ = 0;
    std::jthread swapper_;
};

// Calls `call` while the two names are swapped, until it has run `rounds` times or `limit` has passed, and
// returns how often it ran. A round that finds the race lost may stop early by returning false.
int raceAgainstSwaps(const std::string& first, const std::string& second, const std::function<bool()>& call,
                     int rounds = 20'000, std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace test
