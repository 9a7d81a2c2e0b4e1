#include "tests/support/path_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <system_error>

namespace test {
namespace {

bool exchanged(const std::string& first, const std::string& second) {
    return renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

PathSwap::PathSwap(std::string first, std::string second)
    : first_(std::move(first)), second_(std::move(second)) {
    if (!exchanged(first_, second_) || !exchanged(first_, second_)) {
        throw std::system_error(errno, std::generic_category(), "exchanging " + first_ + " and " + second_);
    }
    swapper_ = std::jthread([this](const std::stop_token& stop) {
        while (!stop.stop_requested() && exchanged(first_, second_)) {
            ++swaps_;
        }
    });
}

PathSwap::~PathSwap() {
    swapper_.request_stop();
    swapper_.join();
    if (swaps_ % 2 != 0) exchanged(first_, second_);
}

int raceAgainstSwaps(const std::string& first, const std::string& second, const std::function<bool()>& call,
                     int rounds, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const PathSwap swap(first, second);
    int round = 0;
    while (round < rounds && std::chrono::steady_clock::now() < end) {
        ++round;
        if (!call()) break;
    }
    return round;
}

}  // namespace test
