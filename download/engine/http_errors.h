#pragma once

#include <optional>

#include "download/engine/download_error.h"
#include "download/engine/engine_preferences.h"
#include "platform/http.h"

// What goes wrong on the network, in the engine's terms. Each function logs its failure.
namespace dav {

// Nothing for a status that is a success. The message names the address that answered, and the record
// keeps the Retry-After of any status.
std::optional<DownloadErrorInfo> handleHttpStatusCode(const platform::HttpResponse& response,
                                                      const EnginePreferences& preferences);

// How long a server asks to be left alone, in seconds or until a date; nothing when it does not ask.
std::optional<uint32_t> retryAfterOf(const platform::HttpResponse& response);

// The wait before another attempt: what the server asked for, up to `longestSeconds`, and never less than
// the engine's own delay between attempts.
DLETimings::Duration retryWait(uint32_t askedSeconds, uint32_t longestSeconds, const DLETimings& timings);

DownloadErrorInfo handleStreamError(const platform::HttpFailure& failure);

// A response that ended too early, and a connection that has gone silent.
DownloadErrorInfo connectionDropped();
DownloadErrorInfo connectionTimedOut();

}  // namespace dav
