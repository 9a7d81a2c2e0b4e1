#pragma once

#include <gmock/gmock.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/model/product.h"
#include "engine/progress/progress_manager.h"
#include "engine/tasks/package_processor.h"
#include "tests/support/log_capture.h"
#include "tests/support/sample_product.h"
#include "tests/support/scratch_root.h"

namespace test {

// A copy of a progress record.
struct Report {
    struct Package {
        std::string name;
        float downloadPercent;
        float extractPercent;
        float installPercent;
        nbtavStatus status;
        std::string message;
    };

    NB::WorkflowState state;
    nbtavStatus status;
    float overallPercent;
    float downloadPercent;
    float installPercent;
    float downloadRate;
    uint64_t downloadedBytes;
    std::string message;
    std::vector<Package> packages{};
};

// Receives the progress callbacks; one exists at a time.
class Host {
public:
    Host() { current_ = this; }

    static void callback(nbtavProgressInfo* info);

    // Runs inside each callback. Set it before the workflow starts.
    std::function<void(const Report&)> onReport;

    std::vector<Report> reports() const;
    void forget();

    // The next report of this state that has not been waited for yet.
    Report waitFor(NB::WorkflowState state);

private:
    static inline Host* current_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable reported_;
    std::vector<Report> reports_;
    size_t seen_ = 0;
};

class Owner final : public NB::ProductOwner {
public:
    const std::string& sapCode() const override { return code; }
    const std::string& version() const override { return requestedVersion; }
    NB::NBWorkflowType workflowType() const override { return type; }
    std::chrono::system_clock::time_point began() const override { return began_; }
    const NB::SharedProperties& properties() const override { return bag; }
    void removeUnusedInstallDirectory() const override {}

    std::string code = "ASKED";
    std::string requestedVersion = "9.9";
    NB::NBWorkflowType type = NB::NBWorkflowType::Install;
    NB::SharedProperties bag;
    const std::chrono::system_clock::time_point began_ = std::chrono::system_clock::now();
};

// Drives the engine the way a workflow does, with every change of progress reported.
class EngineTest : public ScratchRootTest {
protected:
    EngineTest();
    ~EngineTest() override;

    NB::NBTAVProduct& productFrom(const std::string& json);

    // Packs the sample into `mediaFolder`. With a `url` it is to be downloaded from there, and otherwise its
    // archives are used where they lie.
    NB::NBTAVProduct& publish(const SampleProduct& sample, const std::string& url = "");

    // The product as the database has it, for a workflow of this type.
    NB::NBTAVProduct& recorded(NB::NBWorkflowType type, const std::string& version = "1.0");

    // A workflow in steps: `begin`, plan, `start` with the planned packages' product, `finish`.
    void begin(NB::NBWorkflowType type);
    void start(const NB::NBTAVProduct& product);
    void cancel();

    // The workflow's last report. An installed product is recorded.
    Report finish();

    // Plans the type's usual tasks for every package, and starts them.
    void startAll(NB::NBWorkflowType type, NB::NBTAVProduct& product);

    // Whole workflows, by their status.
    nbtavStatus install(NB::NBTAVProduct& product);
    nbtavStatus uninstall(const std::string& version = "1.0");

    // What the sqlite3 tool prints for a statement on the product database.
    std::string sql(const std::string& statement) const;

    // The names in the temporary folder and in the folder of extractions that look like work folders.
    std::vector<std::string> workFolders() const;

    const std::string mediaFolder = at("media");
    const std::string databaseFile = at("Library/Application Support/Kelvo/mirt/nbtav.db");
    std::string installDir = at("Applications/Sample");

    LogCapture log;
    Host host;
    Owner owner;
    std::deque<NB::NBTAVProduct> products;
    NB::PackageProcessor processor;
    NB::ProgressManager progress{"session", processor, {}};

private:
    const NB::NBTAVProduct* started_ = nullptr;
};

}  // namespace test
