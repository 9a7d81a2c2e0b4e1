#include "download/engine/download_budget.h"

#include <algorithm>

#include "download/engine/engine_log.h"
#include "platform/addresses.h"

namespace dav {
namespace {

constexpr int kTimedOut = 60;  // ETIMEDOUT, by the number that hosts know

}  // namespace

std::optional<DownloadErrorInfo> DownloadBudget::overrun(uint64_t bytes, const std::string& address) const {
    const Clock::duration spent = this->spent();
    if (limit_.count() <= 0 || spent < limit_ || lowestSpeed_ <= 0) return std::nullopt;
    const auto seconds =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(spent).count());
    if (bytes >= static_cast<uint64_t>(lowestSpeed_) * seconds) return std::nullopt;

    const std::string text = "The download of '" + platform::printableAddress(address) + "' has brought " +
                             std::to_string(bytes) + " bytes in " + std::to_string(seconds) +
                             " seconds with all its retries, less than " + std::to_string(lowestSpeed_) +
                             " bytes a second";
    kLog.error("%s", text);
    return DownloadErrorInfo{DownloadErrorType::ERROR_TOO_SLOW, kTimedOut, text};
}

Clock::time_point DownloadBudget::runsOutAt(uint64_t bytes) const {
    if (limit_.count() <= 0 || lowestSpeed_ <= 0) return Clock::time_point::max();
    constexpr uint64_t kLongest = uint64_t{1} << 30;  // seconds, far beyond any download and any overflow
    const Clock::duration earned =
        std::chrono::seconds(std::min(bytes / static_cast<uint64_t>(lowestSpeed_) + 1, kLongest));
    return Clock::now() + std::max<Clock::duration>(limit_, earned) - spent();
}

}  // namespace dav
