#include "engine_test.h"

#include <json/reader.h>

#include <filesystem>
#include <span>
#include <stdexcept>

#include "engine/database/db_helper.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_shell.h"
#include "tests/support/validation_data.h"
#include "util/log/host_log.h"

namespace test {

using namespace NB;

void Host::callback(nbtavProgressInfo* info) {
    Report report{static_cast<WorkflowState>(info->state),
                  info->status,
                  info->overallPercent,
                  info->downloadPercent,
                  info->installPercent,
                  info->downloadRate,
                  info->downloadedBytes,
                  info->message};
    for (const nbtavPackageProgressInfo& package : std::span(info->packages, info->packageCount)) {
        report.packages.push_back({package.packageName, package.downloadPercent, package.extractPercent,
                                   package.installPercent, package.status, package.message});
    }
    {
        const std::lock_guard lock(current_->mutex_);
        current_->reports_.push_back(report);
        current_->reported_.notify_all();
    }
    if (current_->onReport) current_->onReport(report);
}

std::vector<Report> Host::reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
}

void Host::forget() {
    const std::lock_guard lock(mutex_);
    reports_.clear();
    seen_ = 0;
}

Report Host::waitFor(WorkflowState state) {
    std::unique_lock lock(mutex_);
    while (reported_.wait_for(lock, std::chrono::minutes(1), [this] { return seen_ < reports_.size(); })) {
        if (const Report& report = reports_[seen_++]; report.state == state) return report;
    }
    throw std::runtime_error("the report never came");
}

EngineTest::EngineTest() {
    setHostLogFunction(LogCapture::function);
    progress.setProgressCallBack(Host::callback);
}

EngineTest::~EngineTest() {
    processor.initialize();
    progress.initialize();
    setHostLogFunction(nullptr);
    if (HasFailure()) std::cerr << log.text();
}

NBTAVProduct& EngineTest::productFrom(const std::string& json) {
    Json::Value document;
    if (!Json::Reader().parse(json, document)) throw std::invalid_argument("not JSON: " + json);

    NBTAVProduct& product = products.emplace_back(owner);
    product.populateFromJson(document);
    return product;
}

NBTAVProduct& EngineTest::publish(const SampleProduct& sample, const std::string& url) {
    writeEsdFolder(sample, mediaFolder, url);
    NBTAVProduct& product = productFrom(readFile(mediaFolder + "/Application.json"));
    product.setInstallDirectory(installDir);
    product.setProperty("installLanguage", "de_DE");
    owner.bag.setProperty("INSTALLDIR", installDir);
    std::filesystem::create_directories(installDir);
    EXPECT_TRUE(product.sanitizeForInstall());

    for (const auto& package : product.packages) {
        const std::string stem = mediaFolder + "/" + package->name();
        if (url.empty()) {
            package->downloadedArchive = stem + ".zip";
        } else {
            writeFile(stem + ".xml", validationDataOf(stem + ".zip"));
        }
    }
    return product;
}

NBTAVProduct& EngineTest::recorded(NBWorkflowType type, const std::string& version) {
    owner.type = type;
    NBTAVDBHelper db(kDBOpenReadOnly);
    NBTAVProduct& product = products.emplace_back(owner);
    product.populateFromDB({"SMPL", version, "osx10-64"}, db);
    return product;
}

void EngineTest::begin(NBWorkflowType type) {
    processor.initialize();
    progress.initialize();
    host.forget();
    owner.type = type;
    started_ = nullptr;
    progress.startManagerThread();
}

void EngineTest::start(const NBTAVProduct& product) {
    started_ = &product;
    progress.setTaskContributionPercentage(owner.type, false);
    processor.startManagers(owner.type);
    for (const auto& package : product.packages) {
        processor.processPackage(package.get());
    }
}

void EngineTest::cancel() {
    processor.stopManagers(owner.type);
    progress.cancelUnlessSettled();
}

Report EngineTest::finish() {
    const WorkflowState outcome = progress.waitForOutcome();
    processor.stopManagers(owner.type);

    if (outcome == WorkflowState::Complete) {
        if (owner.type == NBWorkflowType::Install || owner.type == NBWorkflowType::InstallUpdate) {
            NBTAVDBHelper db(kDBOpenReadWrite);
            started_->saveToDB(db);
            db.commit();
        }
        progress.sendProgress({.kind = NBProgressType::WorkflowComplete});
    }
    progress.stopManagerThread();
    return host.reports().back();
}

void EngineTest::startAll(NBWorkflowType type, NBTAVProduct& product) {
    begin(type);
    for (const auto& package : product.packages) {
        if (type == NBWorkflowType::Install) {
            processor.installPackage(package.get(), nullptr, false, progress);
        }
        if (type == NBWorkflowType::Uninstall) processor.uninstallPackage(package.get(), progress);
        if (type == NBWorkflowType::Repair) processor.repairPackage(package.get(), progress);
        if (type == NBWorkflowType::Download) processor.downloadPackage(package.get(), progress);
    }
    start(product);
}

nbtavStatus EngineTest::install(NBTAVProduct& product) {
    startAll(NBWorkflowType::Install, product);
    return finish().status;
}

nbtavStatus EngineTest::uninstall(const std::string& version) {
    NBTAVProduct& product = recorded(NBWorkflowType::Uninstall, version);
    if (product.packages.empty()) return NBTAV_ERROR_NOTHING_TO_DO;

    startAll(NBWorkflowType::Uninstall, product);
    return finish().status;
}

std::string EngineTest::sql(const std::string& statement) const {
    return sqlite(databaseFile, statement);
}

std::vector<std::string> EngineTest::workFolders() const {
    constexpr size_t kGuidLength = 36;

    std::vector<std::string> found;
    for (const char* parent : {"tmp", ".kelvoTemp"}) {
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(at(parent), missing)) {
            if (entry.path().filename().string().size() == kGuidLength) found.push_back(entry.path());
        }
    }
    return found;
}

}  // namespace test
