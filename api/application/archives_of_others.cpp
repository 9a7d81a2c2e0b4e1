#include <sys/stat.h>

#include "api/application/application_log.h"
#include "api/application/application_manager.h"
#include "download/pdm/validator.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/download/app_manifest_downloader.h"
#include "platform/addresses.h"
#include "platform/file_tree.h"
#include "platform/places.h"
#include "platform/plain_files.h"

namespace NB {
namespace {

namespace ValidatorFactory = kelvo::PackageDownloadManager::ValidatorFactory;

constexpr const char* kValidationName = "validation.xml";
constexpr mode_t kCopyMode = 0600;

// What the copy met, as a fault of the machine where it is one.
[[noreturn]] void failToCopy(const std::string& path, const std::string& copy, int error) {
    const nbtavStatus status = machineFaultStatus(error).value_or(NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM);
    throw failure(kApplicationLog, status, "Package Zip '%s' cannot be copied to '%s': %s", path, copy,
                  platform::errorText(error));
}

}  // namespace

void ApplicationManager::useCheckedCopy(NBTAVPackage& package, const platform::OpenItem& archive,
                                        const std::string& path) {
    const std::string address = package.getProperty("ValidationURL");
    const std::string place = platform::describePlace(platform::parentOf(path), archive.place);
    if (address.empty()) {
        throw failure(
            kApplicationLog, NBTAV_ERROR_INVALID_ARGUMENT,
            "Package Zip '%s' lies in %s, which others than root can change, and no validation data "
            "vouches for it",
            path, place);
    }
    kApplicationLog.info(
        "Package Zip '%s' lies in %s, which others than root can change: it is checked "
        "against the validation data at '%s'",
        path, place, platform::printableAddress(address));

    // The package deletes its download folder once it is extracted, and so the copy.
    const std::string folder = package.downloadFolder = CreatePrivateTempDirectory();
    const std::string copy = JoinPath(folder, package.name() + ".zip");
    const platform::UniqueFd target = platform::createFile(copy, kCopyMode);
    if (!target || !platform::copyToEnd(archive.fd.get(), target.get())) failToCopy(path, copy, errno);

    AppManifestDownloader(progress_).downloadFileSync(address, folder, kValidationName,
                                                      properties_.snapshot());
    const auto validator = ValidatorFactory::createFromPath(JoinPath(folder, kValidationName));
    if (!validator) {
        throw failure(kApplicationLog, NBTAV_ERROR_VALIDATION_DATA,
                      "The validation data at '%s' for package Zip '%s' cannot be used",
                      platform::printableAddress(address), path);
    }
    if (!validator->isAssetValid(copy)) {
        throw failure(kApplicationLog, NBTAV_ERROR_DOWNLOAD_CORRUPT,
                      "Package Zip '%s' in %s differs from its validation data at '%s'", path, place,
                      platform::printableAddress(address));
    }
    package.downloadedArchive = copy;
}

}  // namespace NB
