#pragma once

#include <mutex>
#include <string>
#include <variant>

namespace IXELUtils {

// An in-process lock. Only a section with a name may be entered again by the thread that holds it.
class NativeCriticalSection {
public:
    explicit NativeCriticalSection(const std::string& name = {}) {
        if (!name.empty()) mutex_.emplace<std::recursive_mutex>();
    }

    void enter() {
        std::visit([](auto& mutex) { mutex.lock(); }, mutex_);
    }
    void leave() {
        std::visit([](auto& mutex) { mutex.unlock(); }, mutex_);
    }

private:
    std::variant<std::mutex, std::recursive_mutex> mutex_;
};

// Holds a section for a scope.
class [[nodiscard]] AutoAcquireCriticalSection {
public:
    explicit AutoAcquireCriticalSection(NativeCriticalSection& section) : section_(section) {
        section_.enter();
    }
    AutoAcquireCriticalSection(const AutoAcquireCriticalSection&) = delete;
    AutoAcquireCriticalSection& operator=(const AutoAcquireCriticalSection&) = delete;
    ~AutoAcquireCriticalSection() { section_.leave(); }

private:
    NativeCriticalSection& section_;
};

}  // namespace IXELUtils
