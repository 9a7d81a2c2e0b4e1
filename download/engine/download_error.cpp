#include "download/engine/download_error.h"

namespace dav {

bool DownloadErrorState::isFatalErrorType(DownloadErrorType type) {
    using enum DownloadErrorType;
    return type == ERROR_INTERNAL || type == ERROR_HTTP_FATAL || type == ERROR_HTTP_NOT_FOUND ||
           type == ERROR_HTTP_AUTHENTICATION;
}

}  // namespace dav
