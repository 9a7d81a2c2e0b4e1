#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "download/engine/download_error.h"
#include "download/engine/waiting.h"

namespace dav {

// The time bound of a download with all its retries: once it has been at work for its time limit, it must
// have brought the lowest speed on average since it began, or it fails. Bursts, endless retries and
// connections that are replaced one after another therefore end too. Only the time in which the download
// works counts, not the time in which it waits for its caller. Its owner serialises the calls.
class DownloadBudget {
public:
    explicit DownloadBudget(const DLETimings& timings)
        : limit_(timings.downloadTimeLimit), lowestSpeed_(timings.lowestSpeed) {}

    // Work begins or goes on; a second call changes nothing.
    void begin() {
        if (!since_) since_ = Clock::now();
    }
    void end() {
        if (since_) spent_ += Clock::now() - *std::exchange(since_, std::nullopt);
    }

    // The failure of a download of `address` that has brought `bytes` so far, once it is too slow.
    std::optional<DownloadErrorInfo> overrun(uint64_t bytes, const std::string& address) const;

    // When the download fails if it brings no more than `bytes`, while it works.
    Clock::time_point runsOutAt(uint64_t bytes) const;

private:
    Clock::duration spent() const { return spent_ + (since_ ? Clock::now() - *since_ : Clock::duration{}); }

    DLETimings::Duration limit_;
    long lowestSpeed_;
    Clock::duration spent_{};
    std::optional<Clock::time_point> since_;
};

}  // namespace dav
