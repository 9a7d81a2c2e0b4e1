#include "status_text.h"

#include <stddef.h>

static const struct {
    nbtavStatus status;
    const char* text;
} kTexts[] = {
    {NBTAV_ERROR_UNEXPECTED,
     "the product is not installed or cannot start, its folder cannot be made, or something unexpected "
     "happened"},
    {NBTAV_ERROR_INVALID_ARGUMENT, "the request is malformed or names something that is not there"},
    {NBTAV_ERROR_DATABASE, "the product database cannot be used"},
    {NBTAV_ERROR_WRITE_XML, "a package's records cannot be written"},
    {NBTAV_ERROR_INVALID_DESCRIPTION,
     "the product's description is missing, damaged or does not match the request"},
    {NBTAV_ERROR_DOWNLOAD, "a download failed, or the server's certificate is not trusted"},
    {NBTAV_ERROR_ENGINE_LOCKED, "another installation is running"},
    {NBTAV_ERROR_THREAD, "a thread cannot be started"},
    {NBTAV_ERROR_DOWNLOAD_ACTION, "what was downloaded cannot be processed"},
    {NBTAV_ERROR_DOWNLOAD_SIGNATURE, "the download lacks the maker's code signature"},
    {NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM, "a file cannot be read or written, or the disk fails"},
    {NBTAV_ERROR_DOWNLOAD_CORRUPT, "the download keeps arriving damaged"},
    {NBTAV_ERROR_SERVER_UNREACHABLE, "the server cannot be reached"},
    {NBTAV_ERROR_CONNECTION, "the connection to the server keeps failing"},
    {NBTAV_ERROR_DOWNLOAD_DISK_FULL, "the disk is full"},
    {NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED, "a folder is read-only or closed to this user"},
    {NBTAV_ERROR_DOWNLOAD_RANGE, "the server cannot deliver a part of a file"},
    {NBTAV_ERROR_DOWNLOAD_INVALID_INPUT, "an address of the download is invalid"},
    {NBTAV_ERROR_PROXY_AUTHENTICATION, "the proxy wants another ProxyUserName or ProxyPassword"},
    {NBTAV_ERROR_DOWNLOAD_NOT_FOUND, "the server does not have the product"},
    {NBTAV_ERROR_VALIDATION_DATA, "a package's validation data is unreadable or does not fit its size"},
    {NBTAV_ERROR_EXTRACT, "a package cannot be unpacked"},
    {NBTAV_ERROR_PACKAGE_CONTENT, "a package does not hold what it should"},
    {NBTAV_ERROR_WORK_FOLDER, "the install volume's .kelvoTemp folder is not root's alone"},
    {NBTAV_ERROR_CANCELLED, "cancelled"},
    {NBTAV_ERROR_OUT_OF_MEMORY, "there is not enough memory"},
    {NBTAV_ERROR_NOTHING_TO_DO, "there is nothing to do, or another product still needs this one"},
    {NBTAV_ERROR_CONFLICTING_PROCESSES, "some applications must be closed first"},
    {NBTAV_ERROR_INSTALL_DIR_IS_ROOT, "the install directory is the root of a volume"},
    {NBTAV_ERROR_NO_SPACE, "there is not enough free space"},
    {NBTAV_ERROR_NO_SPACE_FOR_UPDATE, "there is not enough free space"},
    {NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED, "no product of that base version is installed"},
    {NBTAV_ERROR_NETWORK_VOLUME, "the install directory is on a network volume"},
    {NBTAV_ERROR_PATH_TOO_LONG, "the install directory's path is too long"},
    {NBTAV_ERROR_PATH_INVALID_CHARACTERS, "the install directory's path holds forbidden characters"},
    {NBTAV_ERROR_PATH_NOT_ABSOLUTE, "the install directory is not a full path"},
    {NBTAV_ERROR_LANGUAGE_NOT_OFFERED, "the product is not offered in that language"},
    {NBTAV_ERROR_CASE_SENSITIVE_VOLUME, "the install volume is case-sensitive"},
    {NBTAV_ERROR_CLIENT_TOO_OLD, "the product needs a newer installer"},
};

const char* status_text(nbtavStatus status) {
    for (size_t i = 0; i < sizeof kTexts / sizeof kTexts[0]; ++i) {
        if (kTexts[i].status == status) return kTexts[i].text;
    }
    if (status >= NBTAV_ERROR_COMMAND) return "a package cannot be put in place";
    if (status >= NBTAV_ERROR_DOWNLOAD) return "a download failed";
    return "the installer cannot run";
}
