#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace IXELUtils {

// Owns the blocks that a database session hands out through a C interface. They never move, and are freed
// together.
class MemoryManager {
public:
    MemoryManager() = default;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // An array of `count` zeroed values.
    template <class T>
    T* allocate(size_t count) {
        return addToMemoryPool(std::make_unique<T[]>(count));
    }

    template <class T>
    T* copy(const T& value) {
        return addToMemoryPool(std::make_unique<T>(value));
    }

    // The copy is zero-terminated.
    char* copyString(std::string_view text) {
        char* block = allocate<char>(text.size() + 1);
        text.copy(block, text.size());
        return block;
    }

    template <class T>
    auto* addToMemoryPool(std::unique_ptr<T> block) {
        auto* address = block.get();
        blocks_.emplace_back(std::move(block));
        return address;
    }

    void destroyMemoryPool() { blocks_.clear(); }

private:
    // Shared pointers only because they remember each block's deleter.
    std::vector<std::shared_ptr<void>> blocks_;
};

}  // namespace IXELUtils
