#pragma once

#include <string>
#include <vector>

#include "nbtav/property.h"

// One product of a request. What the request leaves out is empty.
struct NBProductSpecifier {
    std::string sapCode;
    std::string version;
    std::string baseVersion;  // in place of `version`: whichever version of this base is installed
    std::string buildVersion;
    std::string esdDirectory;
    std::string platform;
};

// A driver XML. Every operation logs the first problem that it meets and throws
// NB::CException(NBTAV_ERROR_INVALID_ARGUMENT).
struct NBProductRequest {
    void populateFromDriverXML(const std::string& xml);

    // From the text of the ProductInfo or the RequestInfo element. An empty one changes nothing.
    void populateFromProductInfoXML(const std::string& xml);
    void populateFromRequestKeyXML(const std::string& xml);

    // Except for repair and launch, an ESD folder that does not exist is looked for in "Products" beside the
    // host application, and replaced by what is found there.
    void sanitizeProductRequest();
    void sanitizeForInstallStatusQuery() { sanitizeProductRequest(); }
    void sanitizeForInstallProduct() { sanitizeProductRequest(); }
    void sanitizeForUpdateProduct();
    void sanitizeForDownloadProduct();
    void sanitizeForUninstallProduct();
    void sanitizeForRepairProduct();
    void sanitizeForLaunchProduct();

    NBProductSpecifier driver;
    std::vector<NBProductSpecifier> dependencies;
    NBProperty::Map properties;  // the children of RequestInfo
};
