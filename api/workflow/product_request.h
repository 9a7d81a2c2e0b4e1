#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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
// NB::CException(NBTAV_ERROR_INVALID_ARGUMENT). An element that none of them reads is ignored with a warning,
// except in RequestInfo, whose children are all properties.
struct NBProductRequest {
    // The longest request, in bytes.
    static constexpr size_t kLongestRequest = 1 << 20;

    // The text of a host's request, refused unless it ends within kLongestRequest, and so before anything
    // copies, logs or parses it.
    static std::string_view checkedText(const char* request);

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
