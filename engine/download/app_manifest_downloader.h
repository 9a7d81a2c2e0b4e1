#pragma once

#include <string>

#include "nbtav/property.h"

namespace NB {

class ProgressManager;

// The fulfilment service's applications endpoint.
std::string defaultPackageServiceURL();

// Fetches product descriptions on the calling thread. Nothing is retried and the host is not asked: a failure
// throws CException, and a workflow that is cancelled meanwhile throws EException.
class AppManifestDownloader {
public:
    explicit AppManifestDownloader(ProgressManager& progress) : progress_(progress) {}

    // Replaces `folder`/Application.json. An empty `serviceAddress` stands for the default. `properties`
    // gives "Platform", "BuildVersion", the proxy credentials and the API key.
    void downloadAppJsonAsFile(const std::string& name, const std::string& version,
                               const std::string& serviceAddress, const std::string& folder,
                               const NBProperty& properties);

    void downloadFileSync(const std::string& address, const std::string& folder, const std::string& fileName,
                          const NBProperty& properties);

private:
    ProgressManager& progress_;
};

}  // namespace NB
