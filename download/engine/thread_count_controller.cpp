#include "download/engine/thread_count_controller.h"

#include <algorithm>
#include <numeric>

#include "download/engine/engine_log.h"

namespace dav {
namespace {

using State = ThreadCountController::State;
using Answer = ThreadCountController::Answer;
using enum State;
using enum Answer;

constexpr uint32_t kMaxPendingWrites = 500;
constexpr int kFlatDecisionsBeforeProbe = 2;
constexpr uint64_t kBytesPerKB = 1000;

struct Move {
    State next;
    Answer answer;
};

struct Row {
    std::string_view name;
    Move whenFaster;
    Move whenSlower;
    Move whenFlat;
};

// In the order of State.
constexpr std::array kRows = {
    Row{"DAMP", {DAMP, Damp}, {EXCITE, Excite}, {DAMP, Damp}},
    Row{"NOP", {EXCITE, Excite}, {DAMP, Damp}, {NOP, Hold}},
    Row{"EXCITE", {EXCITE, Excite}, {DAMP, Damp}, {NOP, Hold}},
    Row{"PROBE_EXCITE", {EXCITE, Excite}, {NOP, Damp}, {NOP, Damp}},
    Row{"PROBE_DAMP", {DAMP, Damp}, {NOP, Excite}, {DAMP, Damp}},
};

const Row& rowOf(State state) {
    return kRows.at(static_cast<size_t>(state));
}

}  // namespace

void ThreadCountController::sample(std::chrono::seconds now, uint64_t totalBytes) {
    const size_t slot = samples_++ % kWindow;
    const uint64_t count = std::min(samples_, kWindow);

    rates_[slot] = rateSinceLastReading({now, totalBytes});
    throughput_ = std::reduce(rates_.begin(), rates_.end()) / count;

    averages_[slot] = throughput_;
    averageMean_ = std::reduce(averages_.begin(), averages_.end()) / count;
    const uint64_t squares =
        std::inner_product(averages_.begin(), averages_.end(), averages_.begin(), uint64_t{0});
    variance_ = squares / count - averageMean_ * averageMean_;
}

uint64_t ThreadCountController::rateSinceLastReading(const Reading& reading) {
    if (!lastReading_) lastReading_ = reading;
    const uint64_t seconds = (reading.time - lastReading_->time).count();
    if (seconds == 0) return 0;
    const uint64_t bytes = reading.totalBytes - lastReading_->totalBytes;
    lastReading_ = reading;
    return bytes / seconds / kBytesPerKB;
}

std::optional<Answer> ThreadCountController::step(uint32_t pendingWrites) {
    writerVote_ = pendingWrites > kMaxPendingWrites ? DAMP : NOP;
    if (writerVote_ == DAMP) {
        state_ = DAMP;
        return Damp;
    }

    const uint64_t tolerance = averageMean_ / 10;
    stable_ = variance_ <= tolerance * tolerance;
    if (!stable_) return std::nullopt;

    const Answer answer = decide();
    previousThroughput_ = throughput_;
    reportedState_ = state_;
    return answer;
}

Answer ThreadCountController::decide() {
    const bool probing = state_ == PROBE_EXCITE || state_ == PROBE_DAMP;
    const uint64_t margin = previousThroughput_ / (probing ? 20 : 10);
    const bool faster = previousThroughput_ + margin < throughput_;
    const bool slower = throughput_ + margin < previousThroughput_;
    decision_ = faster ? "Positive Divergence" : slower ? "negative Divergence" : "Equal Divergence";

    if (state_ == NOP && !faster && !slower) {
        kLog.trace("the stability count is %d", ++flatDecisions_);
        if (flatDecisions_ >= kFlatDecisionsBeforeProbe) return probe();
    } else {
        flatDecisions_ = 0;
    }

    const Row& row = rowOf(state_);
    const Move move = faster ? row.whenFaster : slower ? row.whenSlower : row.whenFlat;
    state_ = move.next;
    return move.answer;
}

Answer ThreadCountController::probe() {
    const bool damps = lastProbe_ == PROBE_EXCITE;
    kLog.trace("probe %s the system - %d", damps ? "damping" : "exciting", flatDecisions_);
    state_ = lastProbe_ = damps ? PROBE_DAMP : PROBE_EXCITE;
    flatDecisions_ = 0;
    return damps ? Damp : Excite;
}

DLEControllerStatus ThreadCountController::report() const {
    return {.currentThroughput = throughput_,
            .previousThroughput = previousThroughput_,
            .variance = variance_,
            .state = rowOf(reportedState_).name,
            .fixedVote = rowOf(NOP).name,
            .writerVote = rowOf(writerVote_).name,
            .decision = decision_,
            .stable = stable_};
}

}  // namespace dav
