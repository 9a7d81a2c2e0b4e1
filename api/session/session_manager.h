#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "api/session/session.h"
#include "platform/handles.h"

// The process's sessions by id. The API lock guards it.
class NBTAVSessionManager {
public:
    static NBTAVSessionManager& getNBTAVSessionManager();

    // The host's copy of the new session's id.
    platform::Handle<char, free> createNBTAVSession(nbtavUserMode mode);

    // Ignores an unknown id.
    void destoryNBTAVSession(const std::string& id);

    // Null for an unknown id. Shared, because a call may wait on its session without the API lock.
    std::shared_ptr<NBTAVSession> getNBTAVSessionFromGUID(const std::string& id) const;

private:
    NBTAVSessionManager() = default;

    std::map<std::string, std::shared_ptr<NBTAVSession>> sessions_;
};
