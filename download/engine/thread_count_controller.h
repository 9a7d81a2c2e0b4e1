#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "download/engine/dle_intercept.h"

namespace dav {

// Looks for the number of threads that gives the best throughput: it goes on in a direction that helps, turns
// back from one that hurts, and probes either way in turn while nothing changes.
class ThreadCountController {
public:
    enum class State { DAMP, NOP, EXCITE, PROBE_EXCITE, PROBE_DAMP };
    enum class Answer { Damp, Hold, Excite };

    // Once a second, with all bytes received so far.
    void sample(std::chrono::seconds now, uint64_t totalBytes);

    // Nothing while the throughput is too unsteady to judge.
    std::optional<Answer> step(uint32_t pendingWrites);

    // For an answer that cannot be followed.
    void setState(State state) { state_ = state; }

    DLEControllerStatus report() const;

private:
    static constexpr size_t kWindow = 8;

    struct Reading {
        std::chrono::seconds time;
        uint64_t totalBytes;
    };

    uint64_t rateSinceLastReading(const Reading& reading);
    Answer decide();
    Answer probe();

    State state_ = State::EXCITE;
    State lastProbe_ = State::PROBE_EXCITE;
    int flatDecisions_ = 0;

    // Throughputs are in KB/s.
    std::optional<Reading> lastReading_;
    size_t samples_ = 0;
    std::array<uint64_t, kWindow> rates_{};
    std::array<uint64_t, kWindow> averages_{};
    uint64_t throughput_ = 0;
    uint64_t previousThroughput_ = 0;
    uint64_t averageMean_ = 0;
    uint64_t variance_ = 0;

    State reportedState_ = State::NOP;
    State writerVote_ = State::NOP;
    std::string_view decision_;
    bool stable_ = false;
};

}  // namespace dav
