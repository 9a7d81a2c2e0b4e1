#pragma once

#include <cassert>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

// What a question about the disk answers. Only ENOENT and ENOTDIR say that an item is absent; any other
// failure means that the answer could not be told, and carries the errno that said so. Nothing here reads a
// fault as either of the other answers, and there is no conversion to bool: each caller says what a fault
// means to it, which for a workflow is a machine fault (platform/machine_faults.h), never "absent".
namespace platform {

template <class T>
class [[nodiscard]] Answer {
public:
    static Answer present(T value) { return Answer(std::move(value), 0); }
    static Answer absent() { return Answer(std::nullopt, 0); }
    // `error` is the errno of a failed call; ENOENT and ENOTDIR make it an absence.
    static Answer failed(int error) {
        return isAbsence(error) ? absent() : Answer(std::nullopt, error == 0 ? EIO : error);
    }

    // Absence and faults of another question carry over; `U` is any other answer type.
    template <class U>
    static Answer unknownAs(const Answer<U>& other) {
        assert(!other.isPresent());
        return other.isAbsent() ? absent() : Answer(std::nullopt, other.fault());
    }

    bool isPresent() const { return value_.has_value(); }
    bool isAbsent() const { return !value_ && error_ == 0; }
    bool isKnown() const { return error_ == 0; }
    // The errno that kept the answer from being known; 0 when it is known.
    int fault() const { return error_; }
    // For a caller that needed the item: ENOENT when it is absent, else the fault. Only for an answer that
    // is not present.
    int whyNotPresent() const {
        assert(!isPresent());
        return isAbsent() ? ENOENT : error_;
    }

    const T& operator*() const& {
        assert(isPresent());
        return *value_;
    }
    T&& operator*() && {
        assert(isPresent());
        return std::move(*value_);
    }
    const T* operator->() const {
        assert(isPresent());
        return &*value_;
    }

    // For a caller to whom a fault means the same as an absence, such as a search that goes on with the
    // next place; each such caller says why.
    std::optional<T> presentOnly() const& { return value_; }

    static bool isAbsence(int error) { return error == ENOENT || error == ENOTDIR; }

private:
    Answer(std::optional<T> value, int error) : value_(std::move(value)), error_(error) {}

    std::optional<T> value_;
    int error_;
};

// For a question whose only answer is whether something is there.
using Presence = Answer<std::monostate>;

inline Presence presentOrAbsent(bool present) {
    return present ? Presence::present({}) : Presence::absent();
}

// Whether the other question found its item, with its fault if it could not tell.
template <class T>
Presence presenceOf(const Answer<T>& answer) {
    return answer.isPresent() ? Presence::present({}) : Presence::unknownAs(answer);
}

// For code that has no result to carry a fault in, such as the command generators: thrown where a question
// about `path` could not be answered, and turned into the workflow's failure by the caller of such code.
class UnansweredQuestion : public std::runtime_error {
public:
    UnansweredQuestion(int error, std::string path)
        : std::runtime_error("could not examine " + path), error_(error), path_(std::move(path)) {}

    int error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    int error_;
    std::string path_;
};

// The answer itself where it is known.
template <class T>
Answer<T> knownOrThrow(Answer<T> answer, const std::string& path) {
    if (!answer.isKnown()) throw UnansweredQuestion(answer.fault(), path);
    return answer;
}

}  // namespace platform
