#pragma once

#include <string>

#include "api/workflow/workflow_manager.h"
#include "nbtav/nbtav.h"
#include "util/sync/system_level_mutex.h"

// The host's handle on the installer. It holds the machine-wide engine lock until it is closed. Requests are
// driver XML texts, and failures are thrown as NB::CException.
class NBTAVSession {
public:
    explicit NBTAVSession(nbtavUserMode mode);

    const std::string& id() const { return id_; }

    bool getProductInstallStatus(const std::string& query) const;
    void launchProduct(const std::string& query) const;

    // These check the request, wait for the previous workflow and start a new one.
    void downloadProduct(const std::string& request, nbtavProgressCallback callback);
    void installProduct(const std::string& request, nbtavProgressCallback callback);
    void installUpdate(const std::string& request, nbtavProgressCallback callback);
    void unInstallProduct(const std::string& request, nbtavProgressCallback callback);
    void repairProduct(const std::string& request, nbtavProgressCallback callback);

    // `request` may be empty.
    void controlProgress(nbtavControlProgressEnum control, const std::string& request);

    // Waits until every thread of the session has ended, and only then lets the next installation in.
    void close();

private:
    IXELUtils::SystemLevelMutex engineLock_;
    const std::string id_;
    WorkFlowManager workflowManager_;
};
