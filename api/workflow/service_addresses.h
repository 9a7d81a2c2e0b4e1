#pragma once

#include <string>

// Where descriptions, archives and validation data come from. The alternate ("tuvor") addresses are empty
// unless the updater's override file has named them.
struct ServiceAddresses {
    // Reads the two redirection files afresh. The package service falls back to its default, while an
    // alternate address outlives the override that set it. A problem with either file is only logged.
    void parseRedirectionToGetURL();

    std::string packageServiceURL;
    std::string tuvorValidationURL;
    std::string tuvorPackageServiceURL;
    std::string tuvorCDNURL;
};
