#pragma once

#include <json/value.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/model/product.h"
#include "nbtav/nbtav.h"
#include "platform/io.h"

namespace NB {

class PackageProcessor;
class ProgressManager;

// One product of a workflow, from its description to its record in the database. The workflow thread takes
// the steps in the order in which they are declared; each logs its failure and throws it as CException.
class ApplicationManager final : public ProductOwner {
public:
    ApplicationManager(nbtavUserMode mode, std::string sapCode, std::string version, NBWorkflowType type,
                       ProgressManager& progress, bool esdMode);

    // Deletes the work folders of its packages, so none of their tasks may still run.
    ~ApplicationManager();

    const std::string& sapCode() const override { return sapCode_; }
    const std::string& version() const override { return version_; }
    NBWorkflowType workflowType() const override { return workflowType_; }
    std::chrono::system_clock::time_point began() const override { return began_; }
    const SharedProperties& properties() const override { return properties_; }
    nbtavUserMode mode() const { return mode_; }

    std::string getPlatform() const { return properties_.getProperty("Platform"); }
    std::string getProductName() const;
    std::string getBuildVersion() const;

    // The version itself when there is no base version.
    std::string getBaseVersion() const;

    // As Application.json gives it, so possibly empty.
    std::string describedBaseVersion() const;

    ProductKey key() const { return {sapCode_, version_, getPlatform()}; }
    ProductKey baseKey() const { return {sapCode_, getBaseVersion(), getPlatform()}; }

    // A text of Application.json in the install language, else in en_US, else empty.
    std::string getApplicationJsonLocalValue(const std::string& key) const;

    // The workflow takes no further step for a product that is skipped.
    void skip() { skipFlag_ = true; }
    bool isSkipped() const { return skipFlag_; }

    // These two are safe on any thread. A retry changes neither the install directory nor the language.
    void mergeProperties(const NBProperty::Map& properties) { properties_.mergeProperties(properties); }
    void populateRetryInfo(NBProperty::Map properties);

    // The description (description.cpp)

    void downloadJsonFile();
    void readJsonFileInEsdDirectory();

    // In ESD mode the file's version replaces the requested one.
    void populateFromJsonFile();

    // Fails with INVALID_DESCRIPTION unless the description is of the requested product and version.
    void checkDescribedIdentity() const;

    // What is installed (installed_state.cpp)

    // Turns an install into an update, a reinstall or an added language where the product is there already.
    void populateFromDB();
    void populateRepairDataFromDB();
    bool isRequestedVersionInstalled() const;
    bool hasInstallLanguageRecorded(NBTAVDBHelper& db) const;
    void sanitizeDataForInstall();
    void sanitizeDataForUnInstall() const;

    // Where it goes (install_directory.cpp)

    void populateSystemProperties();
    void populateExternalConflictProcessData();

    // Settles "installDir" and "installLanguage".
    void populateInstallDirectory();

    // What is to be done (package_selection.cpp)

    void sortPackagesBySequenceNumber();
    void selectPackagesWithAction(PackageProcessor& processor);
    void findPackageZipFilesInEsdDirectory();

    // Whether it fits (system_checks.cpp)

    // Those of a process that was killed, which would count against the free space for ever, and the files
    // that such a process was writing whole into the library's own folders.
    void deleteAbandonedWorkFolders() const;

    // Changes nothing on disk.
    void runSystemChecks() const;

    // Creates it and makes it the process's working directory.
    void enterInstallDirectory();

    // Leaves the working directory in the folder that remains.
    void removeUnusedInstallDirectory() const override;

    // The work and its end (completion.cpp)

    // The number of packages handed over.
    size_t processAllPackages(PackageProcessor& processor) const;
    static void processSpecifiedPackage(PackageProcessor& processor, const NBTAVPackage* package);
    void handleNoPackageToProcess();

    // Records the product or its removal, and then does the same for its uninstaller.
    void performWorkflowCompleteAction();

    // For a product that an install skips: an earlier one may have ended between those two.
    void restoreMissingUninstaller();

    // An update records that the new version needs what the old one needed, unless this is called first
    // because the request names the products that it needs.
    void dropReplacedDependencies() { carriesDependencies_ = false; }

private:
    static constexpr const char* kDefaultLanguage = "en_US";

    std::string installLanguage() const { return properties_.getProperty("installLanguage"); }
    std::string installDirectory() const { return properties_.getProperty("installDir"); }

    std::string descriptionFolder() const;
    std::string descriptionAddress() const;

    // An archive of the ESD folder that another user could have changed is installed only from a copy of
    // what was opened, checked against validation data fetched from the package's server
    // (archives_of_others.cpp).
    void useCheckedCopy(NBTAVPackage& package, const platform::OpenItem& archive, const std::string& path);

    // Answers the version that is installed in the product's place.
    std::string refineWorkflowType(NBTAVDBHelper& db);
    void loadInstalledProduct(const std::string& version, NBTAVDBHelper& db);

    std::string chooseInstallDirectory() const;
    void settleInstallLanguage();

    bool evaluateInstallConditions(const NBTAVPackage& package) const;
    void selectPackagesToInstall(PackageProcessor& processor);
    void selectForInstall(NBTAVPackage& package, PackageProcessor& processor);
    void selectPackagesToUninstall(PackageProcessor& processor);
    void selectPackagesToRepair(PackageProcessor& processor);
    void selectPackagesToDownload(PackageProcessor& processor);

    void createInstallDirectory() const;
    void recordInstall();
    void recordUninstall();
    // Removes a registration that a failed workflow made, keeping the failure that is reported.
    void forgetRegistration(const std::string& name) const;

    // Nothing that the workflow writes is older.
    const std::chrono::system_clock::time_point began_ = std::chrono::system_clock::now();
    const nbtavUserMode mode_;
    const bool esdMode_;
    ProgressManager& progress_;
    const std::string sapCode_;
    std::string version_;
    NBWorkflowType workflowType_;
    bool skipFlag_ = false;
    bool replacesEveryPackage_ = false;
    bool carriesDependencies_ = true;

    // A failing task and the workflow thread may both come to remove the install directory.
    mutable std::mutex installDirectoryMutex_;
    bool isRecorded_ = false;
    mutable std::string madeFolder_;  // the outermost folder that entering the install directory made
    SharedProperties properties_;

    std::string applicationJsonText_;
    std::string applicationJsonSource_;  // its path or address, for the messages
    Json::Value applicationJson_;

    // From Application.json; null in an uninstall or a repair.
    std::unique_ptr<NBTAVProduct> product_;

    // From the database; null unless it is to be updated, given a language, uninstalled or repaired.
    std::unique_ptr<NBTAVProduct> installedProduct_;

    std::vector<NBTAVPackage*> packagesToProcess_;
    std::vector<NBTAVPackage*> packagesToInstall_;
};

}  // namespace NB
