/*
 * Keeps the byte counts behind the progress figures and turns them into percents. Tasks are
 * tracked first, then the weights are set from the number of tasks, and from then on each packet
 * finds its metric by package and action and moves that metric, its phase and the overall percent.
 * A report is built in two steps: `describe` copies figures and texts into it, and `link` then
 * sets the pointers between them. There is no locking here, so the caller has to serialize access.
 */
#include "engine/progress/progress_tally.h"

#include <algorithm>
#include <limits>

#include "engine/model/package.h"

namespace NB {
namespace {

constexpr float kFull = 100;
constexpr int kPoints = 100;

struct Weights {
    float download = 0;
    float extract = 0;
    float install = 0;
};

// Each row adds up to 100. With `esdMode` there is no download phase, so extraction and
// installation take over its share: 0 + 84 + 16 instead of 46 + 46 + 8.
Weights weightsOf(NBWorkflowType type, bool esdMode) {
    switch (type) {
    case NBWorkflowType::Install:
    case NBWorkflowType::InstallUpdate:
    case NBWorkflowType::Reinstall:
    case NBWorkflowType::AddLanguage:
        return esdMode ? Weights{0, 84, 16} : Weights{46, 46, 8};
    case NBWorkflowType::Uninstall:
    case NBWorkflowType::Repair:
        return {.install = 100};
    case NBWorkflowType::Download:
        return {.download = 100};
    }
    // With zero weights the phases add nothing, and only completed tasks move the overall percent.
    return {};
}

float percentOf(uint64_t done, uint64_t total) {
    // Avoids a division by zero. A phase whose tasks all have size 0 therefore stays at 0 until
    // `finish`.
    if (total == 0) return 0;
    return static_cast<float>(kFull * static_cast<double>(done) / static_cast<double>(total));
}

// Sizes come from the description, which may claim anything.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    // `max - a` is the room left above `a`, so the sum stops at the maximum instead of wrapping
    // round to a small total.
    return a + std::min(b, std::numeric_limits<uint64_t>::max() - a);
}

}  // namespace

// Call it last: growing either vector, changing a text or moving the report can leave these
// pointers dangling. Both vectors need the same length, which `describe` ensures by adding one
// element to each per package.
nbtavProgressInfo* ProgressReport::link() {
    for (size_t i = 0; i < packages.size(); ++i) {
        packages[i].packageName = packageTexts[i].name.c_str();
        packages[i].packageVersion = packageTexts[i].version.c_str();
        packages[i].message = packageTexts[i].message.data();
    }
    info.packageCount = static_cast<uint32_t>(packages.size());
    info.packages = packages.data();
    info.message = message.c_str();
    return &info;
}

void ProgressTally::track(const NBTAVPackage& package, NBActionType action) {
    // The index is that of the record about to be added; a package seen before keeps its old one.
    // Indexes stay valid when the vector reallocates, where pointers would not.
    const auto [entry, isNew] = packageIndex_.try_emplace(&package, packages_.size());
    if (isNew) packages_.push_back({package.name(), package.version(), package.extractSize()});

    // Every action but a download is measured by the extracted size, including installs,
    // uninstalls and repairs.
    const uint64_t size = action == NBActionType::Download ? package.downloadSize() : package.extractSize();
    TaskProgressMetric& metric = packages_[entry->second].metrics[action];
    metric.total = saturatingAdd(metric.total, size);
    Phase& phase = phaseOf(action);
    phase.total = saturatingAdd(phase.total, size);
    ++trackedTasks_;
}

void ProgressTally::setWeights(NBWorkflowType type, bool esdMode) {
    const Weights weights = weightsOf(type, esdMode);
    // Sets aside one point per task. With 3 tasks the share is 0.97, so a download weight of 46
    // becomes 44.62; from 100 tasks on the phases get nothing. Tasks tracked after this call would
    // not be allowed for.
    const float share = static_cast<float>(std::max(kPoints - trackedTasks_, 0)) / kPoints;
    download_.weight = weights.download * share;
    extract_.weight = weights.extract * share;
    install_.weight = weights.install * share;
}

void ProgressTally::apply(const ProgressPacket& packet) {
    TaskProgressMetric* metric = metricOf(packet);
    if (!metric) return;

    // Overwritten by every packet, so the first progress after a retry clears the error that the
    // task was waiting on.
    metric->status = packet.status;
    metric->message = packet.message;
    // Errors leave the figures where they were.
    if (packet.kind == NBProgressType::TaskRunning || packet.kind == NBProgressType::TaskComplete) {
        advance(*metric, packet);
        updateOverallPercent();
    }
}

// Sets only the percents and rates. The byte counts stay as they are, so `downloadedBytes` still
// tells what was really counted.
void ProgressTally::finish() {
    for (Phase* phase : {&download_, &extract_, &install_}) {
        phase->percent = kFull;
        phase->rate = 0;
    }
    overallPercent_ = kFull;
}

void ProgressTally::describe(ProgressReport& report) const {
    report.info.overallPercent = overallPercent_;
    report.info.downloadPercent = download_.percent;
    report.info.installPercent = install_.percent;
    report.info.downloadRate = download_.rate;
    report.info.extractRate = extract_.rate;
    report.info.downloadedBytes = download_.done;

    for (const TrackedPackage& package : packages_) {
        nbtavPackageProgressInfo& entry = report.packages.emplace_back();
        ProgressReport::Texts texts{package.name, package.version, ""};
        // The columns are read in the order download, extract, install, so where several have a
        // status or message, the latest phase wins.
        const auto column = [&](NBActionType action) {
            const auto found = package.metrics.find(action);
            // An action that was never tracked shows the default percent of -1, which sets it
            // apart from one that stands at 0.
            const TaskProgressMetric metric =
                found != package.metrics.end() ? found->second : TaskProgressMetric{};
            if (metric.status != NBTAV_OK) entry.status = metric.status;
            if (!metric.message.empty()) texts.message = metric.message;
            return metric.percent;
        };
        entry.extractSize = package.extractSize;
        entry.downloadPercent = column(NBActionType::Download);
        entry.extractPercent = column(NBActionType::Extract);
        entry.installPercent = column(NBActionType::Install);
        report.packageTexts.push_back(std::move(texts));
    }
}

ProgressTally::Phase& ProgressTally::phaseOf(NBActionType action) {
    // Uninstalls and repairs count as the install phase, matching `weightsOf`, which gives that
    // phase the full 100 for them.
    if (action == NBActionType::Download) return download_;
    return action == NBActionType::Extract ? extract_ : install_;
}

ProgressTally::TaskProgressMetric* ProgressTally::metricOf(const ProgressPacket& packet) {
    // The package pointer is only compared, never followed. A packet that names no package finds
    // nothing here.
    const auto index = packageIndex_.find(packet.package);
    if (index == packageIndex_.end()) return nullptr;

    auto& metrics = packages_[index->second].metrics;
    const auto metric = metrics.find(packet.action);
    return metric != metrics.end() ? &metric->second : nullptr;
}

// A task is credited with exactly its total, however much it reports: it may start over, or its package may
// be of another size than described.
void ProgressTally::advance(TaskProgressMetric& metric, const ProgressPacket& packet) {
    const bool complete = packet.kind == NBProgressType::TaskComplete;
    // Cannot wrap, because `done` never grows by more than what remains. With a total of 100 and
    // 80 done, a packet of 50 bytes adds 20; a completion also adds 20, whatever it reports.
    const uint64_t remaining = metric.total - metric.done;
    const uint64_t bytes = complete ? remaining : std::min(packet.bytes, remaining);

    metric.done += bytes;
    metric.percent = complete ? kFull : percentOf(metric.done, metric.total);
    if (complete) ++completedTasks_;

    Phase& phase = phaseOf(packet.action);
    phase.done = saturatingAdd(phase.done, bytes);
    phase.percent = percentOf(phase.done, phase.total);
    phase.rate = packet.rate;
}

void ProgressTally::updateOverallPercent() {
    // Up to 100 tasks, each is worth one point; with 200 it is half a point. Example: an install
    // of 3 tasks whose download has completed stands at 1 + 44.62 = 45.62.
    const float taskPoints =
        kFull * static_cast<float>(completedTasks_) / static_cast<float>(std::max(trackedTasks_, kPoints));
    const float phasePoints = (download_.weight * download_.percent + extract_.weight * extract_.percent +
                               install_.weight * install_.percent) /
                              kFull;
    // Rounding in the float sums could otherwise carry the result slightly past 100.
    overallPercent_ = std::clamp(taskPoints + phasePoints, 0.0f, kFull);
}

}  // namespace NB
