#include "api/workflow/workflow.h"

#include <algorithm>
#include <optional>

#include "api/workflow/product_relations.h"
#include "api/workflow/workflow_log.h"
#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"

using NB::NBProgressType;
using NB::NBWorkflowType;

namespace {

NB::ProgressPacket failureReport(const NB::CException& failure) {
    return {.kind = NBProgressType::WorkflowFatalError, .status = failure.code(), .message = failure.reason()};
}

}  // namespace

Workflow::Workflow(NBWorkflowType type, NBProductRequest request, ServiceAddresses addresses,
                   nbtavUserMode mode, NB::PackageProcessor& processor, NB::ProgressManager& progress)
    : isUpdate_(type == NBWorkflowType::InstallUpdate),
      type_(isUpdate_ ? NBWorkflowType::Install : type),
      esdMode_(type_ == NBWorkflowType::Install && !request.driver.esdDirectory.empty()),
      request_(std::move(request)),
      addresses_(std::move(addresses)),
      mode_(mode),
      processor_(processor),
      progress_(progress) {}

void Workflow::run() noexcept {
    std::optional<NB::ProgressPacket> outcome;
    try {
        prepare();
        if (startPackageProcessing()) {
            waitForPackageProcessingComplete();
            doWorkFlowCompletion();
        }
        outcome = {.kind = NBProgressType::WorkflowComplete};
    } catch (const NB::CException& failure) {
        outcome = failureReport(failure);
    } catch (const NB::EException&) {
        // A failed task or a cancel has had the last word.
    } catch (const std::exception& error) {
        outcome = failureReport(NB::unexpectedFailure(kWorkflowLog, error.what()));
    } catch (...) {
        outcome = failureReport(NB::unexpectedFailure(kWorkflowLog, "an exception of unknown type"));
    }
    processor_.stopManagers(type_);
    // A failed task has removed its own product's before the host heard of it.
    if (outcome && outcome->kind != NBProgressType::WorkflowComplete) {
        std::ranges::for_each(products_, &Product::removeUnusedInstallDirectory);
    }
    if (outcome) progress_.sendProgress(*std::move(outcome));
}

void Workflow::cancel() {
    const std::lock_guard lock(mutex_);
    if (foundNothingToDo_) return;
    cancelled_ = true;
    processor_.stopManagers(type_);
    progress_.cancelUnlessSettled();
}

void Workflow::retry(const NBProductRequest& request) {
    const std::lock_guard lock(mutex_);
    for (Product& product : products_) {
        product.populateRetryInfo(request.properties);
    }
    processor_.retryManagers(type_);
}

void Workflow::prepare() {
    switch (type_) {
    case NBWorkflowType::Download:
        return prepareDownload();
    case NBWorkflowType::Uninstall:
        return prepareUnInstall();
    case NBWorkflowType::Repair:
        return prepareRepair();
    default:
        return prepareInstall();
    }
}

void Workflow::prepareDownload() {
    createAppManagerFromProductRequest();
    step(&Product::downloadJsonFile);
    step(&Product::populateFromJsonFile);
    planPackages();
}

void Workflow::prepareInstall() {
    if (isUpdate_ && !esdMode_) {
        throw NB::failure(kWorkflowLog, NBTAV_ERROR_INVALID_ARGUMENT,
                          "In update mode esd directory must be specified: the request has no EsdDirectory");
    }
    createAppManagerFromProductRequest();
    // One at a time: a description of another product ends the workflow before the next is fetched.
    step([&](Product& product) {
        esdMode_ ? product.readJsonFileInEsdDirectory() : product.downloadJsonFile();
        product.populateFromJsonFile();
        product.checkDescribedIdentity();
    });
    if (isUpdate_) checkForBaseProductInUpdateMode(request_.driver, driver());
    step(&Product::populateFromDB);
    std::ranges::for_each(dependents(), skipDependentIfUpToDate);
    step(&Product::sanitizeDataForInstall);
    step(&Product::populateSystemProperties);
    step(&Product::populateExternalConflictProcessData);
    step(&Product::populateInstallDirectory);
    planPackages();
    if (esdMode_) step(&Product::findPackageZipFilesInEsdDirectory);
    step(&Product::deleteAbandonedWorkFolders);
    step(&Product::runSystemChecks);
    step(&Product::enterInstallDirectory);
}

void Workflow::prepareUnInstall() {
    getProductVersionFromBaseVersion(request_.driver, BaseVersionUse::Uninstall);
    createAppManagerFromProductRequest();
    for (const NB::ProductKey& product : productsRemovedWith(driver().key())) {
        addProduct(product.sapCode, product.version, {{"Platform", product.platform}});
    }
    step(&Product::populateFromDB);
    checkForReferenceCountAndVersionOnDriverProduct(products_);
    std::ranges::for_each(dependents(), skipDependentIfGone);
    step(&Product::sanitizeDataForUnInstall);
    step(&Product::populateSystemProperties);
    step(&Product::populateExternalConflictProcessData);
    step(&Product::populateInstallDirectory);
    planPackages();
    step(&Product::deleteAbandonedWorkFolders);
}

void Workflow::prepareRepair() {
    getProductVersionFromBaseVersion(request_.driver, BaseVersionUse::Repair);
    createAppManagerFromProductRequest();
    createAppManagerFromDependentProductInDB();
    step(&Product::populateRepairDataFromDB);
    step(&Product::populateSystemProperties);
    planPackages();
}

void Workflow::planPackages() {
    step(&Product::sortPackagesBySequenceNumber);
    step([&](Product& product) { product.selectPackagesWithAction(processor_); });
}

bool Workflow::startPackageProcessing() {
    if (handOverPackages() > 0) return true;

    // An interrupted install can have left every package in place, and yet no product recorded.
    const bool finishes = onlyRecordsAreLeft();
    recordProducts(&Product::handleNoPackageToProcess);
    if (finishes) return false;
    const char* why = type_ == NBWorkflowType::Repair
                          ? "none of them is installed"
                          : "all of them are installed already, or no package's Condition holds here";
    throw NB::failure(kWorkflowLog, ixel::Log_Level::Info, NBTAV_ERROR_NOTHING_TO_DO,
                      "No packages to process for product %s %s: %s", driver().sapCode(), driver().version(), why);
}

bool Workflow::onlyRecordsAreLeft() {
    // The driver is installed, or partly removed, or the preparation would have refused it.
    if (type_ == NBWorkflowType::Uninstall) return true;

    const NBWorkflowType driverType = driver().workflowType();
    const bool isNew = driverType == NBWorkflowType::Install || driverType == NBWorkflowType::InstallUpdate;
    if (type_ != NBWorkflowType::Install || driver().isSkipped() || !isNew) return false;
    return !NB::NBTAVDBHelper(kDBOpenReadOnly).getProductPackageList(driver().key()).empty();
}

size_t Workflow::handOverPackages() {
    const std::lock_guard lock(mutex_);
    stopIfCancelled();
    progress_.setTaskContributionPercentage(type_, esdMode_);

    // A product arrives after what it depends on, and leaves before it.
    const bool driverFirst = type_ == NBWorkflowType::Uninstall;
    size_t count = 0;
    if (driverFirst) count += driver().processAllPackages(processor_);
    for (Product& product : dependents()) {
        count += product.processAllPackages(processor_);
    }
    if (!driverFirst) count += driver().processAllPackages(processor_);

    // Only now, so that a package that an update drops is removed before a new one can bring the same file.
    processor_.startManagers(type_);
    foundNothingToDo_ = count == 0;
    return count;
}

void Workflow::waitForPackageProcessingComplete() const {
    if (progress_.waitForOutcome() != NB::WorkflowState::Complete) throw NB::EException();
}

void Workflow::doWorkFlowCompletion() {
    recordProducts(&Product::performWorkflowCompleteAction);
}

void Workflow::recordProducts(const std::function<void(Product&)>& record) {
    // An uninstall finds the dependents through the driver's record, which therefore goes last.
    const bool driverLast = type_ == NBWorkflowType::Uninstall;
    const auto recordUnlessSkipped = [&](Product& product) {
        if (!product.isSkipped()) record(product);
    };
    if (!driverLast) recordUnlessSkipped(driver());
    std::ranges::for_each(dependents(), recordUnlessSkipped);
    if (driverLast) recordUnlessSkipped(driver());
    if (type_ != NBWorkflowType::Install) return;

    saveProductDependencyInfo(products_);
    for (Product& product : products_) {
        if (product.isSkipped()) product.restoreMissingUninstaller();
    }
}

void Workflow::step(const std::function<void(Product&)>& action) {
    for (Product& product : products_) {
        if (product.isSkipped()) continue;
        stopIfCancelled();
        try {
            action(product);
        } catch (const NB::CException& failure) {
            throw failure.within("Product " + product.sapCode() + " " + product.version());
        }
    }
}

void Workflow::stopIfCancelled() const {
    if (cancelled_) throw NB::EException();
}

void Workflow::createAppManagerFromProductRequest() {
    const auto add = [&](const NBProductSpecifier& product) {
        NBProperty::Map settings = {
            {"TuvorPackageServiceURL", addresses_.tuvorPackageServiceURL},
            {"TuvorCDNURL", addresses_.tuvorCDNURL},
            {"TuvorValidationURL", addresses_.tuvorValidationURL},
        };
        std::erase_if(settings, [](const auto& setting) { return setting.second.empty(); });
        settings.insert({
            {"esdDirectory", product.esdDirectory},
            {"PackageServiceURL", addresses_.packageServiceURL},
            {"Platform", product.platform},
            {"BuildVersion", product.buildVersion},
        });
        addProduct(product.sapCode, product.version, settings);
    };
    add(request_.driver);
    if (!request_.dependencies.empty()) driver().dropReplacedDependencies();
    std::ranges::for_each(request_.dependencies, add);
}

void Workflow::createAppManagerFromDependentProductInDB() {
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    const NB::ProductKey driverKey = driver().key();
    for (const NB::ProductKey& dependency : db.getProductDependencyInfo(driverKey)) {
        const std::string latest = db.getProductMetaInfo(dependency, kProductMetaLatestInstalledVersion);
        const NB::ProductKey installed{dependency.sapCode, latest.empty() ? dependency.version : latest,
                                       dependency.platform};
        // A record that names the driver as its own dependency leaves it one product.
        if (isSameRecord(installed, driverKey)) continue;
        addProduct(installed.sapCode, installed.version, {{"Platform", installed.platform}});
    }
}

void Workflow::addProduct(const std::string& sapCode, const std::string& version,
                          const NBProperty::Map& settings) {
    const std::lock_guard lock(mutex_);
    Product& product = products_.emplace_back(mode_, sapCode, version, type_, progress_, esdMode_);
    product.mergeProperties(settings);
    product.mergeProperties(request_.properties);
}
