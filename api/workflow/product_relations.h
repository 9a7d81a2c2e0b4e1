#pragma once

#include <list>

#include "api/application/application_manager.h"
#include "api/workflow/product_request.h"

// What a workflow decides by looking at the other products on the machine. A refusal is logged and thrown as
// NB::CException.

// Replaces a base version by the version that is installed on it.
void getProductVersionFromBaseVersion(NBProductSpecifier& product);

// An update needs a description that names a base version, and a product installed on that.
void checkForBaseProductInUpdateMode(const NBProductSpecifier& requested,
                                     const NB::ApplicationManager& driver);

// A product that another depends on cannot be uninstalled, unless it depends on that one too.
void checkForReferenceCountAndVersionOnDriverProduct(const NB::ApplicationManager& driver);

// For an install: a dependent is neither downgraded nor installed again.
void skipDependentIfUpToDate(NB::ApplicationManager& dependent);

// For an uninstall: a dependent stays while another product needs it, and one that is gone is no obstacle.
void skipDependentIfSharedOrGone(NB::ApplicationManager& dependent);

// Records that the first product depends on each of the others, skipped or not.
void saveProductDependencyInfo(const std::list<NB::ApplicationManager>& products);
