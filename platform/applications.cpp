#include "platform/applications.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <sstream>

#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/item_changes.h"
#include "platform/process_table.h"
#include "platform/settings.h"

namespace platform {
namespace {

constexpr std::string_view kExecutableFolder = "/Contents/MacOS";

// How many levels of folders that are no bundles are searched.
constexpr int kSearchDepth = 4;

using BundleTest = std::function<bool(const PropertyList&)>;

std::string stemOf(const std::string& path) {
    const std::string name = nameOf(path);
    return name.substr(0, name.size() - extensionOf(name).size());
}

void collectBundles(const std::string& folder, int depth, const BundleTest& test,
                    std::vector<std::string>& found) {
    // A look-up by identifier goes on with the folders it can read.
    for (const FolderEntry& entry : listFolder(folder).presentOnly().value_or(std::vector<FolderEntry>())) {
        const std::string path = joinPath(folder, entry.name);
        if (const auto info = bundleInfo(path)) {
            if (test(*info)) found.push_back(path);
        } else if (entry.isFolder && depth > 1) {
            collectBundles(path, depth - 1, test, found);
        }
    }
}

std::vector<std::string> applicationsThat(const BundleTest& test) {
    std::vector<std::string> found;
    collectBundles(machineFolderPath(FolderType::Applications).value(), kSearchDepth, test, found);
    std::ranges::sort(found);
    return found;
}

bool opensExtension(const PropertyList& info, const std::string& extension) {
    for (const PropertyList& type : info.arrayAt("CFBundleDocumentTypes")) {
        for (const PropertyList& item : type.arrayAt("CFBundleTypeExtensions")) {
            const auto claimed = item.asString();
            if (claimed && (*claimed == "*" || strcasecmp(claimed->c_str(), extension.c_str()) == 0)) {
                return true;
            }
        }
    }
    return false;
}

// One line of a desktop entry. The escapes keep a value from starting a line of its own.
std::string entryLine(std::string_view key, std::string_view value) {
    constexpr std::string_view kSpecial = "\\\n\r\t";
    constexpr std::string_view kEscapes = "\\nrt";
    std::string line = std::string(key) + '=';
    for (const char c : value) {
        const size_t special = kSpecial.find(c);
        line += special == kSpecial.npos ? std::string{c} : std::string{'\\', kEscapes[special]};
    }
    return line + '\n';
}

// A path as one word of a desktop entry's command line.
std::string commandWord(std::string_view path) {
    std::string word = "\"";
    for (const char c : path) {
        if (std::string_view("\"`$\\").find(c) != std::string_view::npos) word += '\\';
        if (c == '%') word += '%';
        word += c;
    }
    return word + '"';
}

// The hash (FNV-1a, which never changes) keeps two installations of one application apart.
std::string entryFileName(const std::string& bundle) {
    uint32_t hash = 0x811C9DC5;
    for (const unsigned char byte : bundle) {
        hash = (hash ^ byte) * 0x01000193;
    }
    return "kelvo-" + std::to_string(hash) + ".desktop";
}

}  // namespace

std::optional<PropertyList> bundleInfo(const std::string& bundle) {
    auto info = bundle.empty() ? std::nullopt : PropertyList::read(joinPath(bundle, "Contents/Info.plist"));
    return info && info->isDictionary() ? info : std::nullopt;
}

std::optional<std::string> bundleExecutable(const std::string& bundle) {
    const auto info = bundleInfo(bundle);
    if (!info) return std::nullopt;
    const std::string name = info->stringAt("CFBundleExecutable").value_or(stemOf(bundle));
    std::string path = joinPath(joinPath(bundle, kExecutableFolder), name);
    const auto status = fileStatus(path);
    if (name.find('/') != name.npos || !status.isPresent() || !S_ISREG(status->st_mode)) return std::nullopt;
    return path;
}

std::optional<std::string> bundleAround(const std::string& executable) {
    const std::string folder = parentOf(executable);
    if (!folder.ends_with(kExecutableFolder)) return std::nullopt;
    return parentOf(parentOf(folder));
}

std::vector<std::string> applicationsWithIdentifier(const std::string& identifier) {
    return applicationsThat(
        [&](const PropertyList& info) { return info.stringAt("CFBundleIdentifier") == identifier; });
}

std::vector<std::string> applicationsOpening(const std::string& extension) {
    return applicationsThat([&](const PropertyList& info) { return opensExtension(info, extension); });
}

std::string applicationEntriesFolder() {
    return joinPath(settings::machineRoot(), "share/applications");
}

std::optional<std::string> applicationEntryOf(const std::string& bundle) {
    const auto real = realPath(bundle);
    if (!real.isPresent()) {
        errno = real.whyNotPresent();
        return std::nullopt;
    }
    return joinPath(applicationEntriesFolder(), entryFileName(*real));
}

bool registerApplication(const std::string& bundle) {
    constexpr mode_t kFolderMode = 0755;
    constexpr mode_t kEntryMode = 0644;

    const auto real = realPath(bundle);
    if (!real.isPresent()) {
        errno = real.whyNotPresent();
        return false;
    }
    const std::string& location = *real;
    const auto info = bundleInfo(location);
    const auto executable = bundleExecutable(location);
    if (!info || !executable) return false;

    const std::string entry = "[Desktop Entry]\n" + entryLine("Type", "Application") +
                              entryLine("Name", info->stringAt("CFBundleName").value_or(stemOf(location))) +
                              entryLine("TryExec", *executable) + entryLine("Exec", commandWord(*executable));
    const std::string folder = applicationEntriesFolder();
    const std::string file = joinPath(folder, entryFileName(location));
    if (!createFolders(folder, kFolderMode, Permissions::FromParent) || !writeFileAtomically(file, entry)) {
        return false;
    }
    const auto written = openToChange(file);
    return written && setMode(*written, kEntryMode);
}

std::optional<std::string> libraryFile() {
    // By address rather than by the loader's name, which is relative if the host gave it so.
    const auto address = reinterpret_cast<uintptr_t>(&libraryFile);
    std::istringstream mappings(readFile("/proc/self/maps").value_or(""));
    for (std::string line; std::getline(mappings, line);) {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        const size_t path = line.find('/');
        if (sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &begin, &end) == 2 && begin <= address &&
            address < end && path != line.npos) {
            return realPath(line.substr(path)).presentOnly();
        }
    }
    return std::nullopt;
}

std::optional<std::string> hostExecutable() {
    return executablePath(getpid());
}

}  // namespace platform
