/*
 * Carries out a session's work: it holds the engine lock, answers queries from the product
 * database and hands workflows to its WorkFlowManager. The texts of queries and workflow requests
 * first pass through checkedRequest, to which each operation supplies its own check. The
 * constructor throws if it cannot take the lock, so a session that exists holds it until close.
 */
#include "api/session/session.h"

#include <optional>
#include <tuple>

#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"
#include "platform/io.h"
#include "platform/settings.h"
#include "platform/users.h"
#include "util/files/file_utils.h"
#include "util/log/host_log.h"
#include "util/process/process_utils.h"
#include "util/text/string_utils.h"

namespace {

using NB::NBWorkflowType;

constexpr NB::HostLog kLog("NBTAVSession");
// Each session passes this same id, which is what makes them compete for one lock.
constexpr int kEngineLockId = 0x66CC2671;

std::string newSessionId() {
    std::string id;
    StringUtils::GUIDString(id);
    return id;
}

// Parses the text and then applies the check of one operation, given as a member pointer. The
// check is not const and may change the request, so callers must go on with the returned object.
NBProductRequest checkedRequest(const std::string& xml, void (NBProductRequest::*check)()) {
    NBProductRequest request;
    request.populateFromDriverXML(xml);
    (request.*check)();
    return request;
}

// Finds the installed product that the specifier means. A base version takes precedence over
// `version`: with base 10.0 and a recorded latest version of 10.3, the status is read for 10.3 and
// the returned key names 10.3, whatever `version` held.
std::optional<NB::ProductKey> findInstalled(const NBProductSpecifier& product, NB::NBTAVDBHelper& db) {
    NB::ProductKey key{product.sapCode, product.version, product.platform};
    if (!product.baseVersion.empty()) {
        key.version = db.getProductMetaInfo({product.sapCode, product.baseVersion, product.platform},
                                            kProductMetaLatestInstalledVersion);
    }
    // A version whose removal has begun may have lost any of its files.
    if (key.version.empty() || db.getProductInstallStatus(key) != kNBStatusInstalled ||
        db.hasRemovalBegun(key)) {
        // Also reached where the base has no latest version on record. The test for an empty
        // version comes first, so no status is read for such a key.
        return std::nullopt;
    }
    return key;
}

// An unknown name is no console user at all, which the host would otherwise learn only at a launch.
std::optional<std::string> unknownConsoleUserName() {
    const std::optional<std::string> name = platform::settings::consoleUserName();
    // With no name set the result is empty even if there is no console user; launchProduct tests
    // for that case separately.
    if (!name || platform::consoleUser()) return std::nullopt;
    return name;
}

// The session is created in spite of this, while launchProduct turns the same condition into a
// failure.
void warnOfUnknownConsoleUser() {
    if (const std::optional<std::string> name = unknownConsoleUserName()) {
        kLog.warn("NBTAV_CONSOLE_USER '%s' names no user of this system, so there is no console user: give "
                  "it a user's name",
                  *name);
    }
}

// The number is part of the text in both cases, as a uid may have no account: "anna (uid 501)" or
// "an unknown user (uid 501)".
std::string nameOf(uid_t user) {
    const std::optional<platform::User> found = platform::userWithId(user);
    return (found ? found->name : "an unknown user") + " (uid " + std::to_string(user) + ")";
}

// Whoever made a set of the lock's key could have held it for ever.
void warnOfRemovedLock(const IXELUtils::SystemLevelMutex& lock) {
    if (const auto& removed = lock.removedSet()) {
        kLog.warn("Removed the engine lock of folder '%s', made by %s and owned by %s, which others could "
                  "hold, and made it anew",
                  IXELUtils::SystemLevelMutex::folder(), nameOf(removed->maker), nameOf(removed->owner));
    }
}

// Builds the path from the launch entry stored for the installed version. An entry
// "[InstallDir]/bin/app" and the directory "/opt/x [beta]" give "/opt/x [beta]/bin/app", because
// the directory is joined on after the tokens are resolved.
std::string launchPathOf(const NBProductSpecifier& product) {
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    const std::optional<NB::ProductKey> key = findInstalled(product, db);
    if (!key) {
        throw NB::failure(kLog, ixel::Log_Level::Error, NBTAV_ERROR_UNEXPECTED,
                          "Specified product %s cannot be launched as it is not installed on machine",
                          product.sapCode);
    }
    std::string stored = db.getProductMetaInfo(*key, kProductMetaAppLaunch);
    if (stored.empty()) {
        throw NB::failure(kLog, ixel::Log_Level::Warn, NBTAV_ERROR_UNEXPECTED,
                          "App launch path is not available for specified product %s %s", key->sapCode,
                          key->version);
    }

    // The directory stays out of the token resolver's way: brackets in its name are no tokens.
    constexpr std::string_view kInstallDirToken = "[installdir]";
    std::string directory;
    // The lower-case copy serves the comparison alone; the 12 characters of the token are then cut
    // from the original text, whose case is kept.
    if (StringUtils::ToLower(stored).starts_with(kInstallDirToken)) {
        directory = db.getProductInstallDir(*key);
        stored.erase(0, kInstallDirToken.size());
    }
    std::string rest;
    // An entry without the leading token leaves `directory` empty, so the resolved text is the
    // whole path.
    IXELUtils::FileUtils::ResolveToken(stored, rest);
    return directory + rest;
}

}  // namespace

// Tries the lock once. A throw from here means that no session comes to exist, so
// createNBTAVSession lists nothing and the members already built are destroyed.
NBTAVSession::NBTAVSession(nbtavUserMode mode)
    : engineLock_(kEngineLockId), id_(newSessionId()), workflowManager_(id_, mode) {
    const auto attempt = engineLock_.tryAcquire();
    // Stands after the attempt, which is what may remove a set, and before the switch, whose
    // failing cases throw and would skip the warning.
    warnOfRemovedLock(engineLock_);
    switch (attempt) {
    case IXELUtils::SystemLevelMutex::Attempt::Taken:
        warnOfUnknownConsoleUser();
        return;
    case IXELUtils::SystemLevelMutex::Attempt::HeldByAnother:
        throw NB::failure(kLog, NBTAV_ERROR_ENGINE_LOCKED,
                          "Unable to take engine lock as another installation is running.");
    case IXELUtils::SystemLevelMutex::Attempt::Unavailable: {
        // Mostly a host without the rights to make the folder below the machine root.
        const std::string reason = platform::errorText(errno);
        throw NB::failure(kLog, NBTAV_ERROR_UNEXPECTED, "Unable to make the engine lock in folder '%s': %s",
                          IXELUtils::SystemLevelMutex::folder(), reason);
    }
    }
}

// A product whose removal has begun counts as not installed, and a base version in the query asks
// for the latest version on that base.
bool NBTAVSession::getProductInstallStatus(const std::string& query) const {
    const NBProductRequest request = checkedRequest(query, &NBProductRequest::sanitizeForInstallStatusQuery);
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    return findInstalled(request.driver, db).has_value();
}

// The path is worked out before the console user is looked at, so a product that is not installed
// is reported first. Both user checks give the same status, and their messages tell a wrong
// NBTAV_CONSOLE_USER from nobody being logged in.
void NBTAVSession::launchProduct(const std::string& query) const {
    const std::string path =
        launchPathOf(checkedRequest(query, &NBProductRequest::sanitizeForLaunchProduct).driver);
    if (const std::optional<std::string> name = unknownConsoleUserName()) {
        throw NB::failure(kLog, ixel::Log_Level::Error, NBTAV_ERROR_UNEXPECTED,
                          "There is no console user to launch app from path '%s': NBTAV_CONSOLE_USER '%s' names "
                          "no user of this system",
                          path, *name);
    }
    if (!platform::consoleUser()) {
        throw NB::failure(kLog, ixel::Log_Level::Error, NBTAV_ERROR_UNEXPECTED,
                          "There is no console user to launch app from path '%s': nobody is logged in at a "
                          "desktop session; set NBTAV_CONSOLE_USER to the name of the user to launch it for",
                          path);
    }
    unsigned long processId = 0;
    unsigned long exitStatus = 0;
    // The process id and exit status are required output arguments that nothing here reads.
    if (!IXELUtils::ProcessUtils::LaunchProcessDeElevated(path, {}, processId, /*wait=*/false, exitStatus,
                                                          /*bringToFront=*/true)) {
        throw NB::failure(kLog, ixel::Log_Level::Error, NBTAV_ERROR_UNEXPECTED,
                          "Failed to launch app from path '%s' with error code '%d'", path, 0);
    }
}

// The request is checked while the arguments are evaluated, so a bad one throws before
// startWorkFlow is entered and leaves a running workflow undisturbed. The same holds for the four
// methods below.
void NBTAVSession::downloadProduct(const std::string& request, nbtavProgressCallback callback) {
    workflowManager_.startWorkFlow(NBWorkflowType::Download,
                                   checkedRequest(request, &NBProductRequest::sanitizeForDownloadProduct),
                                   callback);
}

void NBTAVSession::installProduct(const std::string& request, nbtavProgressCallback callback) {
    workflowManager_.startWorkFlow(NBWorkflowType::Install,
                                   checkedRequest(request, &NBProductRequest::sanitizeForInstallProduct),
                                   callback);
}

void NBTAVSession::installUpdate(const std::string& request, nbtavProgressCallback callback) {
    workflowManager_.startWorkFlow(NBWorkflowType::InstallUpdate,
                                   checkedRequest(request, &NBProductRequest::sanitizeForUpdateProduct),
                                   callback);
}

void NBTAVSession::unInstallProduct(const std::string& request, nbtavProgressCallback callback) {
    workflowManager_.startWorkFlow(NBWorkflowType::Uninstall,
                                   checkedRequest(request, &NBProductRequest::sanitizeForUninstallProduct),
                                   callback);
}

void NBTAVSession::repairProduct(const std::string& request, nbtavProgressCallback callback) {
    workflowManager_.startWorkFlow(NBWorkflowType::Repair,
                                   checkedRequest(request, &NBProductRequest::sanitizeForRepairProduct),
                                   callback);
}

// An empty text bypasses the parser and passes on a default request. No operation's check is
// applied here, unlike for the workflow requests.
void NBTAVSession::controlProgress(nbtavControlProgressEnum control, const std::string& request) {
    NBProductRequest parsed;
    if (!request.empty()) parsed.populateFromDriverXML(request);
    workflowManager_.controlWorkFlow(control, parsed);
}

// An exception from the workflow manager skips the release, so the engine lock stays with the
// session, which nbtavTerminateSession then leaves listed.
void NBTAVSession::close() {
    workflowManager_.close();
    // A lock that could not be given back is given back by the system when the process ends.
    std::ignore = engineLock_.releaseLock();
}
