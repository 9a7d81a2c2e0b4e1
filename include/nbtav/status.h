#ifndef NBTAV_STATUS_H
#define NBTAV_STATUS_H

#include <stdint.h>

/* The result of a call, or the `status` of a progress record. The values never change. */
typedef uint32_t nbtavStatus;

enum {
    NBTAV_OK = 0,

    /* Calls and requests */

    /* No other status fits. Also: the product to launch or to uninstall is not installed, its program does
     * not start, the install directory cannot be made, or the engine lock cannot be made (the log names
     * its folder; mostly the host lacks the rights to write below the machine root). */
    NBTAV_ERROR_UNEXPECTED = 101,
    /* No session has this id. */
    NBTAV_ERROR_UNKNOWN_SESSION = 102,
    /* A null argument, a request that is malformed, incomplete or over 1 MiB, an ESD folder that lacks an
     * archive, or an update without ESD folder, base version or installed base product. */
    NBTAV_ERROR_INVALID_ARGUMENT = 103,
    /* The product database cannot be opened, read or written: it may be locked, damaged or on a full disk. */
    NBTAV_ERROR_DATABASE = 105,
    /* A package's uninstall or repair file cannot be stored, or its download manifest cannot be built. */
    NBTAV_ERROR_WRITE_XML = 106,
    /* Application.json is missing, does not parse, does not fit the request or the machine, or holds a
     * malformed install condition. */
    NBTAV_ERROR_INVALID_DESCRIPTION = 107,
    /* Another session, in this process or another, holds the engine lock. */
    NBTAV_ERROR_ENGINE_LOCKED = 108,
    /* A thread cannot be started. */
    NBTAV_ERROR_THREAD = 110,

    /* Downloading and extracting */

    /* A download failed and no status below fits; most HTTP errors end here. */
    NBTAV_ERROR_DOWNLOAD = 113,
    /* An action on the downloaded asset failed. */
    NBTAV_ERROR_DOWNLOAD_ACTION = 114,
    /* The download lacks the maker's code signature. */
    NBTAV_ERROR_DOWNLOAD_SIGNATURE = 115,
    /* The machine's disk fails (an input/output error) while a package is downloaded, extracted, read or
     * removed, or the download cannot be written to its folder. */
    NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM = 116,
    /* The bytes received keep differing from the package's validation data, or an archive of an ESD folder
     * that another user can change differs from it. */
    NBTAV_ERROR_DOWNLOAD_CORRUPT = 117,
    /* The server cannot be reached. The workflow waits: retry when the network is back, or cancel. */
    NBTAV_ERROR_SERVER_UNREACHABLE = 118,
    /* The connection keeps being refused, dropped or timed out. */
    NBTAV_ERROR_CONNECTION = 119,
    /* The disk or the user's quota filled up while a package was downloaded or extracted, or stood in the way
     * of its removal. */
    NBTAV_ERROR_DOWNLOAD_DISK_FULL = 120,
    /* A folder that a package is downloaded or extracted to, or removed from, is read-only or closed to the
     * host's user. */
    NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED = 121,
    /* The server cannot deliver a part of a file. */
    NBTAV_ERROR_DOWNLOAD_RANGE = 122,
    /* An address of the download is invalid. */
    NBTAV_ERROR_DOWNLOAD_INVALID_INPUT = 123,
    /* The proxy wants other credentials. While a package is downloaded the workflow waits: retry with
     * ProxyUserName and ProxyPassword in the request, or cancel. */
    NBTAV_ERROR_PROXY_AUTHENTICATION = 124,
    /* The server has no such file. */
    NBTAV_ERROR_DOWNLOAD_NOT_FOUND = 125,
    /* The package's validation data is unreadable or does not fit its DownloadSize. */
    NBTAV_ERROR_VALIDATION_DATA = 126,
    /* An archive could not be extracted in four attempts: it is damaged. A fault of the machine has its own
     * status (116, 120 or 121) and is not retried. */
    NBTAV_ERROR_EXTRACT = 127,
    /* What was downloaded is no zip archive, its validation file cannot be mirrored, or the archive does not
     * hold exactly one package XML. */
    NBTAV_ERROR_PACKAGE_CONTENT = 128,
    /* The work folder ".kelvoTemp" at the root of the install volume is not a folder that only root, or the
     * installing user, can change: a link, a file, or a folder that another user owns or may write. The log
     * names it; it is left as it is. */
    NBTAV_ERROR_WORK_FOLDER = 190,

    /* The course of a workflow */

    NBTAV_ERROR_CANCELLED = 129,
    /* Everything is installed already, no package's condition holds, or another product still needs the one
     * to uninstall. Arrives with NBTAV_STATE_FAILED. */
    NBTAV_ERROR_NOTHING_TO_DO = 130,
    /* Applications must be closed first; the record's message names them:
     * <errorData><conflictingProcesses><process>NAME</process>... The workflow waits: retry or cancel. */
    NBTAV_ERROR_CONFLICTING_PROCESSES = 131,
    /* The install directory is the root of a volume. */
    NBTAV_ERROR_INSTALL_DIR_IS_ROOT = 132,
    /* The install volume has too little free space for a first install. */
    NBTAV_ERROR_NO_SPACE = 133,
    /* Only in the log: a stored uninstall or repair file is missing or altered, so it was not run. */
    NBTAV_WARNING_STORED_FILE = 134,
    /* No installed product has the requested base version. */
    NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED = 135,

    /* A package's commands. When one fails, the record's message is "{PATH,ERROR,DETAIL}", with "NA" for what
     * is unknown. A warning appears only in the log, unless the disk is at fault: then the package fails with
     * 116, 120 or 121. The gaps up to 187 are kept for further commands. */

    NBTAV_ERROR_COMMAND = 136,                    /* no status below fits */
    NBTAV_ERROR_INVALID_ITEM = 137,               /* an element of the package XML is incomplete */
    NBTAV_ERROR_OUT_OF_MEMORY = 138,              /* a command, or a call of the system, lacks memory */
    NBTAV_ERROR_PACKAGE_XML = 139,                /* it is missing, malformed, or another package's */
    NBTAV_ERROR_DELETE_FILE = 140,                /* a file cannot be deleted */
    NBTAV_ERROR_FILE_VERSION = 141,               /* the version of a versioned asset is unreadable */
    NBTAV_ERROR_SOURCE_MISSING = 143,             /* the archive lacks a file that the package XML names */
    NBTAV_ERROR_TARGET_UNUSABLE = 145,            /* something is in the way of a move */
    NBTAV_ERROR_MOVE = 146,                       /* a file or folder cannot be moved into place */
    NBTAV_ERROR_COPY = 147,                       /* a file cannot be copied */
    NBTAV_ERROR_DELETE_DIRECTORY = 149,           /* a folder cannot be deleted with its contents */
    NBTAV_ERROR_CREATE = 151,                     /* a folder or an alias cannot be made */
    NBTAV_ERROR_DELETE_ALIAS = 152,               /* an alias cannot be taken back */
    NBTAV_ERROR_GET_PERMISSIONS = 153,            /* a path's permissions are unreadable */
    NBTAV_WARNING_SET_PERMISSIONS = 154,          /* they cannot be set */
    NBTAV_WARNING_GET_OWNER = 155,                /* a path's owner is unreadable */
    NBTAV_ERROR_RECREATE_SYMLINK = 156,           /* a deleted link cannot be restored */
    NBTAV_ERROR_DELETE_SYMLINK = 157,             /* a link cannot be deleted */
    NBTAV_ERROR_RESTORE_DISPLAY_ATTRIBUTES = 169, /* they cannot be set back */
    NBTAV_WARNING_DISPLAY_ATTRIBUTES = 172,       /* they cannot be read or set */
    NBTAV_ERROR_RUN_PROGRAM = 183,                /* it does not start, or its exit code is not accepted */
    NBTAV_ERROR_FILE_LOCKED = 184,                /* a process holds the file */
    NBTAV_WARNING_TOUCH = 185,                    /* a file cannot be touched */
    NBTAV_WARNING_REGISTER_APPLICATION = 186,     /* an application cannot be registered */
    NBTAV_WARNING_SET_OWNER = 187,                /* a path's owner cannot be set */

    /* The checks before an install */

    NBTAV_ERROR_NETWORK_VOLUME = 176,          /* the install directory is not on a local volume */
    NBTAV_ERROR_PATH_TOO_LONG = 177,           /* the install directory's path is too long */
    NBTAV_ERROR_PATH_INVALID_CHARACTERS = 178, /* it holds characters that the volume forbids */
    NBTAV_ERROR_PATH_NOT_ABSOLUTE = 179,       /* it is not a full path */
    NBTAV_ERROR_LANGUAGE_NOT_OFFERED = 180,    /* the product lacks the requested language */
    NBTAV_ERROR_CASE_SENSITIVE_VOLUME = 181,   /* only with NBTAV_REFUSE_CASE_SENSITIVE=1 */
    NBTAV_ERROR_CLIENT_TOO_OLD = 188,          /* the product needs a newer version of this library */
    NBTAV_ERROR_NO_SPACE_FOR_UPDATE = 189      /* too little free space to change an installed product */
};

#endif
