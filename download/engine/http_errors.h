#pragma once

#include <optional>

#include "download/engine/download_error.h"
#include "download/engine/engine_preferences.h"
#include "platform/http.h"

// What goes wrong on the network, in the engine's terms. Each function logs its failure.
namespace dav {

// Nothing for a status that is a success.
std::optional<DownloadErrorInfo> handleHttpStatusCode(const platform::HttpResponse& response,
                                                      const EnginePreferences& preferences);

DownloadErrorInfo handleStreamError(const platform::HttpFailure& failure);

// A response that ended too early, and a connection that has gone silent.
DownloadErrorInfo connectionDropped();
DownloadErrorInfo connectionTimedOut();

}  // namespace dav
