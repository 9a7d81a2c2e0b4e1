/*
 * Makes, removes and renames single names relative to an open folder descriptor, with each system
 * call run inside an ActingIn scope built from a folder's Place. The overloads without a Place
 * look it up and hand it on to those that take one. The makers of unique items reach their folder
 * by path first, then try random names in it until one is free.
 */
#include "platform/names_in_folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/path_walk.h"
#include "platform/places.h"

namespace platform {
namespace {

constexpr int kUniqueNameAttempts = 100;

// As many random letters as mkstemp gives.
std::optional<std::string> randomName(const std::string& prefix) {
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> noise;
    if (getentropy(noise.data(), noise.size()) != 0) return std::nullopt;
    std::string name = prefix;
    // There are 62 letters, so a byte of 65 gives index 3, which is 'D'.
    for (const unsigned char byte : noise)
        name += kLetters[byte % kLetters.size()];
    return name;
}

// Makes a new item by `make(folder, name)` under a fresh name, for as long as the names are taken.
template <class Make>
std::optional<std::string> makeUnique(const std::string& folder, const std::string& prefix, Make make) {
    // The descriptor is kept through all attempts, so each lands in the same folder even if its
    // path is renamed meanwhile.
    const UniqueFd reached = reachFolder(folder);
    if (!reached) return std::nullopt;
    const ActingIn acting(placeOfFolder(reached.get()), folder);
    if (!acting) return std::nullopt;
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        const auto name = randomName(prefix);
        if (!name) return std::nullopt;
        if (make(reached.get(), *name)) return joinPath(folder, *name);
        // Only a taken name is worth another try, as other errors would not depend on the name.
        // The test needs the errno of the failed call to outlive whatever `make` cleans up before
        // it returns.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool createFolderIn(int folder, const std::string& name, mode_t mode) {
    return createFolderIn(folder, placeOfFolder(folder), name, mode);
}

bool createFolderIn(int folder, const Place& place, const std::string& name, mode_t mode) {
    const ActingIn acting(place);
    if (!acting) return false;
    return mkdirat(folder, name.c_str(), mode) == 0;
}

bool createLinkIn(int folder, const std::string& name, const std::string& text) {
    return createLinkIn(folder, placeOfFolder(folder), name, text);
}

bool createLinkIn(int folder, const Place& place, const std::string& name, const std::string& text) {
    const ActingIn acting(place);
    if (!acting) return false;
    return symlinkat(text.c_str(), folder, name.c_str()) == 0;
}

UniqueFd createFileIn(int folder, const std::string& name, mode_t mode) {
    return createFileIn(folder, placeOfFolder(folder), name, mode);
}

UniqueFd createFileIn(int folder, const Place& place, const std::string& name, mode_t mode) {
    const ActingIn acting(place);
    if (!acting) return {};
    // O_EXCL fails with EEXIST if anything is at the name, even a dangling link, so a descriptor
    // returned here is never that of an older file. The process's umask may still take bits from
    // `mode`.
    return UniqueFd(retryOnInterrupt([&] {
        return openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    }));
}

bool removeFileIn(int folder, const std::string& name) {
    return removeFileIn(folder, placeOfFolder(folder), name);
}

bool removeFileIn(int folder, const Place& place, const std::string& name) {
    const ActingIn acting(place);
    if (!acting) return false;
    // With no flags, unlinkat removes a link itself and fails on a folder.
    return unlinkat(folder, name.c_str(), 0) == 0;
}

bool removeFolderIn(int folder, const std::string& name) {
    const ActingIn acting(placeOfFolder(folder));
    if (!acting) return false;
    return unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

bool renameIn(int fromFolder, const std::string& from, int toFolder, const std::string& to, RenameRule how) {
    // As a rename by path does: in the place that the item leaves, never into a refused one.
    if (const Place target = placeOfFolder(toFolder); target.refused()) {
        // Returns before the source's place is entered, so neither name has been touched.
        const ActingIn refused(target);
        return false;
    }
    const ActingIn acting(placeOfFolder(fromFolder));
    if (!acting) return false;
    switch (how) {
    case RenameRule::Replacing:
        return renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0;
    case RenameRule::WithoutReplacing:
        // The kernel checks the target and renames in one step, so no other process can take the
        // name in between, as it could after a separate check.
        return renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0;
    case RenameRule::Exchanging:
        return renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCHANGE) == 0;
    }
    // Reached only when `how` holds a value outside the enumerators, since each case returns.
    errno = EINVAL;
    return false;
}

std::optional<UniqueItem> createUniqueFile(const std::string& folder, const std::string& prefix) {
    constexpr mode_t kPrivateFile = 0600;
    UniqueFd file;
    auto path = makeUnique(folder, prefix, [&](int parent, const std::string& name) {
        // makeUnique learns only whether the attempt worked, so the descriptor is kept in `file`
        // outside the lambda. A failed attempt leaves it empty and the next one assigns it again.
        file = UniqueFd(retryOnInterrupt([&] {
            return openat(parent, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kPrivateFile);
        }));
        return static_cast<bool>(file);
    });
    if (!path) return std::nullopt;
    return UniqueItem{std::move(*path), std::move(file)};
}

std::optional<std::string> createUniqueFolder(const std::string& folder, const std::string& prefix,
                                              mode_t mode) {
    return makeUnique(folder, prefix, [&](int parent, const std::string& name) {
        // Looks up the place again on each attempt and enters it inside the scope that makeUnique
        // already holds, so the two ActingIn scopes nest.
        return createFolderIn(parent, name, mode);
    });
}

}  // namespace platform
