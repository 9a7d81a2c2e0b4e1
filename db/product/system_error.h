#pragma once

namespace TAVWrapper {

// The errno behind the last failure of the session's database, or 0 when there is none to tell (an unknown
// session included). For messages, which name the system's error with the database's.
int lastSystemError(const char* sessionId) noexcept;

// The same for this thread's last session that could not be opened.
int lastOpeningError() noexcept;

}  // namespace TAVWrapper
