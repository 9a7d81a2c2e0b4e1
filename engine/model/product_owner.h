#pragma once

#include <chrono>
#include <string>

#include "engine/core/workflow_types.h"
#include "engine/model/shared_properties.h"

namespace NB {

// What a product and its tasks need of the application manager that owns it. Only the bag may change while
// tasks run.
class ProductOwner {
public:
    // The product as the request names it.
    virtual const std::string& sapCode() const = 0;
    virtual const std::string& version() const = 0;

    virtual NBWorkflowType workflowType() const = 0;

    // When the workflow began: a staged item that is older is what an earlier run left behind.
    virtual std::chrono::system_clock::time_point began() const = 0;

    // The request's properties, the service addresses, "INSTALLDIR" and the other settings of this product.
    virtual const SharedProperties& properties() const = 0;

    // For a workflow that fails before the product is recorded: removes the folders that preparing a first
    // install made, as far as they are still empty. Safe on any thread, and done at most once.
    virtual void removeUnusedInstallDirectory() const = 0;

protected:
    ~ProductOwner() = default;
};

}  // namespace NB
