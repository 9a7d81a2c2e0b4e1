// A host's request, from its text to the products and properties that a workflow is given.

#include <functional>

#include "api/workflow/product_request.h"
#include "engine/core/exceptions.h"
#include "fuzzer.h"

namespace {

// False when the request is refused, which is the one way a bad one may end.
bool passes(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const NB::CException& refusal) {
        fuzz::require(refusal.code() == NBTAV_ERROR_INVALID_ARGUMENT);
        return false;
    }
}

bool hasOneVersion(const NBProductSpecifier& product) {
    return !product.sapCode.empty() && product.version.empty() != product.baseVersion.empty();
}

}  // namespace

void fuzz::run(std::string_view input) {
    NBProductRequest request;
    if (!passes([&] { request.populateFromDriverXML(std::string(input)); })) return;

    // A launch has no use for the dependencies, and leaves them unchecked.
    const struct {
        void (NBProductRequest::*sanitize)();
        bool checksDependencies;
    } workflows[] = {
        {&NBProductRequest::sanitizeForInstallProduct, true},
        {&NBProductRequest::sanitizeForUninstallProduct, true},
        {&NBProductRequest::sanitizeForDownloadProduct, true},
        {&NBProductRequest::sanitizeForLaunchProduct, false},
    };
    for (const auto& workflow : workflows) {
        NBProductRequest copy = request;
        if (!passes([&] { (copy.*workflow.sanitize)(); })) continue;
        require(hasOneVersion(copy.driver));
        for (const NBProductSpecifier& dependency : copy.dependencies) {
            require(!workflow.checksDependencies || hasOneVersion(dependency));
        }
    }
}
