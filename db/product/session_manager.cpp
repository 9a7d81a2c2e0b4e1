#include "db/product/session_manager.h"

namespace TAVWrapper {
namespace {

thread_local int creationError = 0;

}  // namespace

// Never destroyed: the host's threads may still use their sessions while the process exits.
DBSessionManager& DBSessionManager::getInstance() {
    static auto& instance = *new DBSessionManager;
    return instance;
}

TAVDBWrapperStatus DBSessionManager::createSession(DBOpenMode mode, char*& sessionId) {
    const auto session = std::make_shared<NBTAVDBSession>();
    if (const TAVDBWrapperStatus status = session->init(mode); status != kTAVDBSuccess) {
        creationError = session->getTAVDBCommicator().lastSystemError();
        return status;
    }
    creationError = 0;

    const std::lock_guard lock(mutex_);
    sessions_.emplace(session->id(), session);
    sessionId = session->id();
    return kTAVDBSuccess;
}

int DBSessionManager::lastCreationError() {
    return creationError;
}

std::shared_ptr<NBTAVDBSession> DBSessionManager::getSession(const char* sessionId) const {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(sessionId);
    return found == sessions_.end() ? nullptr : found->second;
}

bool DBSessionManager::removeSession(const char* sessionId) {
    std::unique_lock lock(mutex_);
    const auto entry = sessions_.extract(sessionId);
    lock.unlock();  // before the entry goes and closes its database
    return !entry.empty();
}

}  // namespace TAVWrapper
