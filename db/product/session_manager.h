#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "db/product/session.h"

namespace TAVWrapper {

// The open sessions of the process, by the address of their id. Safe to use from any thread; a database that
// is slow to open or close holds up no other session.
class DBSessionManager {
public:
    static DBSessionManager& getInstance();

    // Leaves `sessionId` untouched on failure, and keeps the errno behind it for `lastCreationError`.
    TAVDBWrapperStatus createSession(DBOpenMode mode, char*& sessionId);

    // The errno behind this thread's last failed `createSession`, or 0.
    static int lastCreationError();

    // Null if there is none.
    std::shared_ptr<NBTAVDBSession> getSession(const char* sessionId) const;
    bool isSessionActive(const char* sessionId) const { return getSession(sessionId) != nullptr; }

    // Closes the session. False if there is none.
    bool removeSession(const char* sessionId);

private:
    DBSessionManager() = default;

    mutable std::mutex mutex_;
    std::map<const char*, std::shared_ptr<NBTAVDBSession>> sessions_;
};

}  // namespace TAVWrapper
