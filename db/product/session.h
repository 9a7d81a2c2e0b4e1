#pragma once

#include <string>

#include "db/product/communicator.h"

namespace TAVWrapper {

// What one session id stands for: a communicator, the texts handed out, and the queries that compare the
// records with the disk. Those behave as the exported functions of the same names (nbtav/product_db.h).
class NBTAVDBSession {
public:
    NBTAVDBSession();

    // Its address, not its text, identifies the session.
    char* id() const { return id_; }

    TAVDBWrapperStatus init(DBOpenMode mode) { return communicator_.init(mode); }
    TAVDBCommunicator& getTAVDBCommicator() { return communicator_; }

    TAVDBWrapperStatus getProductMetaInfo(const ProductId& product, const char* key, char*& value);
    TAVDBWrapperStatus getPackageMetaInfo(const ProductId& product, const PackageId& package, const char* key,
                                          char*& value);

    TAVDBWrapperStatus getProductInstallStatus(const ProductId& product, NBInstallStatus* status);
    TAVDBWrapperStatus getProductInstalledVersions(const char* sapCode, NBProcessorFamily family,
                                                   const char* languageFilter, char*& versions);

    TAVDBWrapperStatus setProductInstallDir(const ProductId& product, const char* installDir,
                                            const char* launchPath);
    TAVDBWrapperStatus getProductInstallDir(const ProductId& product, char*& installDir);
    TAVDBWrapperStatus getProductLaunchPath(const ProductId& product, char*& launchPath);

private:
    // Leaves `path` empty if there is no record or its target cannot be found, neither of which is a failure.
    TAVDBWrapperStatus followAlias(const ProductId& product, const char* key, std::string& path);

    MemoryManager pool_;
    TAVDBCommunicator communicator_;
    char* id_;
};

}  // namespace TAVWrapper
