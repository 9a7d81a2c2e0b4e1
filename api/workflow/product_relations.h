#pragma once

#include <list>
#include <vector>

#include "api/application/application_manager.h"
#include "api/workflow/product_request.h"

// What a workflow decides by looking at the other products on the machine. A refusal is logged and thrown as
// NB::CException.

// Replaces a base version by the version that is installed on it. An uninstall also takes the version of a
// first install that never completed, which a repair has nothing to work on.
enum class BaseVersionUse { Uninstall, Repair };
void getProductVersionFromBaseVersion(NBProductSpecifier& product, BaseVersionUse use);

// An update needs a description that names a base version, and a product installed on that.
void checkForBaseProductInUpdateMode(const NBProductSpecifier& requested,
                                     const NB::ApplicationManager& driver);

// The database tells platforms apart only by their processor family.
bool isSameRecord(const NB::ProductKey& a, const NB::ProductKey& b);

// What an uninstall of `driver` takes along, in the order in which they go: the installed products that it
// needs, directly or through others, and that no product outside the driver and these needs. Products that
// need each other, in a ring of any length, go together.
std::vector<NB::ProductKey> productsRemovedWith(const NB::ProductKey& driver);

// The first of `products`, which an uninstall removes with the others, cannot go while a product outside them
// needs it.
void checkForReferenceCountAndVersionOnDriverProduct(const std::list<NB::ApplicationManager>& products);

// For an install: a dependent is neither downgraded nor installed again.
void skipDependentIfUpToDate(NB::ApplicationManager& dependent);

// For an uninstall: a dependent that is gone is no obstacle.
void skipDependentIfGone(NB::ApplicationManager& dependent);

// Records that the first product depends on each of the others, skipped or not.
void saveProductDependencyInfo(const std::list<NB::ApplicationManager>& products);
