#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/progress/progress_packet.h"

namespace NB {

// A progress record together with everything that it points to.
struct ProgressReport {
    struct Texts {
        std::string name;
        std::string version;
        std::string message;
    };

    // Points `info` and `packages` at the texts.
    nbtavProgressInfo* link();

    nbtavProgressInfo info{};
    std::vector<nbtavPackageProgressInfo> packages;
    std::vector<Texts> packageTexts;
    std::string message;
};

// The arithmetic of progress: bytes by task and by phase, and the percents that follow from them. Each task
// counts one point of the overall percent, and the weighted phases share the rest.
//
// Packages are read only by `track`; afterwards their addresses merely identify them.
class ProgressTally {
public:
    void track(const NBTAVPackage& package, NBActionType action);
    void setWeights(NBWorkflowType type, bool esdMode);

    // Takes a task's packet into account. Those of an untracked task change nothing.
    void apply(const ProgressPacket& packet);

    // Shows every phase as done.
    void finish();

    int trackedTasks() const { return trackedTasks_; }
    int completedTasks() const { return completedTasks_; }
    float overallPercent() const { return overallPercent_; }

    // Fills in the figures and the packages, in the order in which they were tracked.
    void describe(ProgressReport& report) const;

private:
    struct TaskProgressMetric {
        uint64_t total = 0;
        uint64_t done = 0;
        float percent = -1;
        nbtavStatus status = NBTAV_OK;
        std::string message;
    };

    struct TrackedPackage {
        std::string name;
        std::string version;
        uint64_t extractSize = 0;
        std::map<NBActionType, TaskProgressMetric> metrics{};
    };

    struct Phase {
        uint64_t total = 0;
        uint64_t done = 0;
        float rate = 0;
        float percent = 0;
        float weight = 0;
    };

    Phase& phaseOf(NBActionType action);
    TaskProgressMetric* metricOf(const ProgressPacket& packet);
    void advance(TaskProgressMetric& metric, const ProgressPacket& packet);
    void updateOverallPercent();

    std::vector<TrackedPackage> packages_;
    std::unordered_map<const NBTAVPackage*, size_t> packageIndex_;
    Phase download_;
    Phase extract_;
    Phase install_;
    int trackedTasks_ = 0;
    int completedTasks_ = 0;
    float overallPercent_ = 0;
};

}  // namespace NB
