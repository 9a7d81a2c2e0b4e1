#pragma once

#include <json/forwards.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace JSONUtils {
struct Shape;
}

#include "engine/database/record_keys.h"
#include "engine/model/conflicting_process_info.h"
#include "engine/model/package.h"
#include "engine/model/product_owner.h"
#include "nbtav/property.h"

namespace NB {

// One version of a product, as Application.json or the database describes it; the description is a
// case-insensitive bag. It is built on the workflow thread, and only read while tasks run.
class NBTAVProduct final : public NBProperty {
public:
    explicit NBTAVProduct(const ProductOwner& owner);
    NBTAVProduct(const NBTAVProduct&) = delete;
    NBTAVProduct& operator=(const NBTAVProduct&) = delete;

    // What is missing or malformed stays empty, for `sanitizeForInstall` to judge. Conflicting processes past
    // their bounds fail with INVALID_DESCRIPTION.
    void populateFromJson(const Json::Value& root);

    // What `populateFromJson` reads of a description, and the application manager beside it.
    static const JSONUtils::Shape& describedShape();

    // Changes nothing unless the product is installed, and takes only the packages that count as installed.
    void populateFromDB(const ProductKey& key, NBTAVDBHelper& db);

    // The product's own records: each package writes its own.
    void saveToDB(NBTAVDBHelper& db) const;

    // Whether the description is complete and fits this machine. Logs why not.
    bool sanitizeForInstall();
    bool sanitizeForUnInstall() const;

    // The workflow decides this: any product can come from an ESD folder.
    bool isESDMode() const { return true; }

    const ProductOwner& owner() const { return owner_; }

    // From "sapCode", "ZarnexVersion" and "Platform".
    ProductKey key() const;

    bool is64Bit() const;

    // Also sets "INSTALLDIR". An empty path changes nothing.
    void setInstallDirectory(const std::string& path);
    const std::string& installDirectory() const { return installDirectory_; }

    // Null when no package has exactly this name.
    NBTAVPackage* getPackageWithName(const std::string& name) const;

    // "CODE_1_2_3", with "_32" for a 32-bit platform. It names stored files, so it is fixed at its first use.
    const std::string& getAPPGUID() const;

    // The conflicting processes as a <ConflictingProcesses> document. One that does not parse is ignored.
    bool getCPInfoAsXML(std::string& xml) const;
    bool parseAndSetCPInfoFromXML(const std::string& xml);

    std::vector<std::unique_ptr<NBTAVPackage>> packages;
    std::set<std::string> supportedLanguages;
    std::vector<ConflictingProcessInfo> conflictingProcesses;

    // What an update has learnt so far about this, the new version. It belongs to the install manager's
    // thread.
    struct FilesInPlace {
        std::set<const NBTAVPackage*> packages;
        std::set<std::string> paths;
    } filesInPlace;

private:
    NBTAVPackage& addPackage();
    void readConflictingProcesses(const Json::Value& root);

    const ProductOwner& owner_;
    std::string installDirectory_;
    mutable std::string appGUID_;
};

}  // namespace NB
