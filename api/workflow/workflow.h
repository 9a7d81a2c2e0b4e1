#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <ranges>

#include "api/application/application_manager.h"
#include "api/workflow/product_request.h"
#include "api/workflow/service_addresses.h"
#include "engine/progress/progress_manager.h"
#include "engine/tasks/package_processor.h"

// One request on its way: it prepares each product, has the package engine do the work, and records the
// result.
class Workflow {
public:
    Workflow(NB::NBWorkflowType type, NBProductRequest request, ServiceAddresses addresses,
             nbtavUserMode mode, NB::PackageProcessor& processor, NB::ProgressManager& progress);

    // The body of the workflow thread. When it returns no task runs, and the outcome has been posted.
    void run() noexcept;

    // For the host's threads, at any time.
    void cancel();
    void retry(const NBProductRequest& request);

private:
    using Product = NB::ApplicationManager;

    void prepare();
    void prepareDownload();
    void prepareInstall();
    void prepareUnInstall();
    void prepareRepair();
    void planPackages();
    // False when no package is left to work on, and recording the products has finished an interrupted
    // workflow. Throws CException(NBTAV_ERROR_NOTHING_TO_DO) when there was nothing to finish.
    bool startPackageProcessing();
    bool onlyRecordsAreLeft();
    size_t handOverPackages();
    void waitForPackageProcessingComplete() const;
    void doWorkFlowCompletion();

    // Both pass over the products whose skip flag is set. A step of the preparation also heeds a cancel.
    void recordProducts(const std::function<void(Product&)>& record);
    void step(const std::function<void(Product&)>& action);
    void stopIfCancelled() const;

    void createAppManagerFromProductRequest();
    void createAppManagerFromDependentProductInDB();
    void addProduct(const std::string& sapCode, const std::string& version, const NBProperty::Map& settings);

    Product& driver() { return products_.front(); }
    auto dependents() { return products_ | std::views::drop(1); }

    // An update takes every step as an install; it only insists on an ESD folder and an installed product.
    const bool isUpdate_;
    const NB::NBWorkflowType type_;
    const bool esdMode_;
    NBProductRequest request_;
    const ServiceAddresses addresses_;
    const nbtavUserMode mode_;
    NB::PackageProcessor& processor_;
    NB::ProgressManager& progress_;

    // Makes a cancel come wholly before or wholly after the start of the tasks, and guards the list against
    // the host. Only the workflow thread changes the list, so that thread reads it freely.
    std::mutex mutex_;
    std::atomic<bool> cancelled_ = false;
    bool foundNothingToDo_ = false;  // only the records remain, so a cancel comes too late
    std::list<Product> products_;    // the driver, then its dependents
};
