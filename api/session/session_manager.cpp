/*
 * Keeps the process's sessions in a map from id to shared pointer. Removal drops just the map's
 * share, so a session that a call still holds lives until that call lets go.
 */
#include "api/session/session_manager.h"

#include <cstring>

#include "util/log/host_log.h"

namespace {

constexpr NB::HostLog kLog("NBTAVSessionManager");

}  // namespace

NBTAVSessionManager& NBTAVSessionManager::getNBTAVSessionManager() {
    // Never destroyed: a host that exits in mid-session must not be made to wait for the workflow.
    static NBTAVSessionManager& manager = *new NBTAVSessionManager;
    return manager;
}

platform::Handle<char, free> NBTAVSessionManager::createNBTAVSession(nbtavUserMode mode) {
    kLog.info("Entering into 'createNBTAVSession'");
    const auto session = std::make_shared<NBTAVSession>(mode);
    // Copied before the session is listed: if strdup gives null, the throw leaves no entry behind
    // whose id the host was not told.
    platform::Handle<char, free> id(strdup(session->id().c_str()));
    if (!id) throw std::bad_alloc();
    sessions_.emplace(session->id(), session);
    kLog.info("new session '%s' created ", session->id());
    return id;
}

void NBTAVSessionManager::destoryNBTAVSession(const std::string& id) {
    sessions_.erase(id);
}

std::shared_ptr<NBTAVSession> NBTAVSessionManager::getNBTAVSessionFromGUID(const std::string& id) const {
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}
