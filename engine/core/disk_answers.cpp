#include "engine/core/disk_answers.h"

#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "platform/io.h"

namespace NB {

bool isThere(const platform::Presence& answer, const HostLog& log, const std::string& path) {
    if (!answer.isKnown()) failUnanswered(platform::UnansweredQuestion(answer.fault(), path), log);
    return answer.isPresent();
}

void failUnanswered(const platform::UnansweredQuestion& question, const HostLog& log) {
    throw failure(log, unansweredStatus(question.error()), "Error (%d) in examining '%s': %s",
                  question.error(), question.path(), platform::errorText(question.error()));
}

}  // namespace NB
