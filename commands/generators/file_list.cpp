#include "commands/generators/file_list.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "commands/generators/path_text.h"
#include "commands/literal_brackets.h"
#include "platform/file_tree.h"

namespace NB {
namespace {

FileList::const_iterator firstFrom(const FileList& files, std::string target) {
    return files.lower_bound({.target = std::move(target)});
}

// The first entry after those that start with `prefix` and `separator`.
FileList::const_iterator firstAfter(const FileList& files, const std::string& prefix, char separator) {
    return firstFrom(files, prefix + static_cast<char>(separator + 1));
}

bool isArchiveEntry(const AssetItem& entry) {
    return !entry.target.empty() && !entry.target.starts_with('[') && !isAbsolute(entry.target);
}

// Entries are moved as nodes: a package may have tens of thousands.
using TakenEntries = std::vector<FileList::node_type>;

void putBack(TakenEntries& entries, FileList& files) {
    auto next = files.end();
    for (FileList::node_type& entry : entries) {
        next = std::next(files.insert(next, std::move(entry)));
    }
}

TakenEntries takeArchiveEntries(FileList& files, const std::string& path) {
    TakenEntries taken;
    const auto take = [&](FileList::const_iterator entry, FileList::const_iterator end) {
        while (entry != end) {
            const auto current = entry++;
            if (isArchiveEntry(*current)) taken.push_back(files.extract(current));
        }
    };

    if (path.empty()) {
        take(files.begin(), files.end());
        return taken;
    }
    const auto [same, afterSame] = files.equal_range({.target = path});
    take(same, afterSame);
    for (const char separator : {'/', '\\'}) {
        take(firstFrom(files, path + separator), firstAfter(files, path, separator));
    }
    return taken;
}

// Applies the renaming of one item to paths that hold tokens.
class Renaming {
public:
    Renaming(const NBProperty& bag, const std::string& item, const std::string& newName)
        : bag_(bag), item_(plainSpelling(item)), newName_(newName) {}

    // The fewest leading components of `path` that do not lead to a folder above the item. They decide the
    // fate of every path that starts with them.
    std::string headOf(const std::string& path) const {
        for (size_t end = path.find('/', 1); end != path.npos; end = path.find('/', end + 1)) {
            const std::string place = placeOf(path.substr(0, end));
            if (place == item_ || !isAtOrBelow(item_, place)) return path.substr(0, end);
        }
        return path;
    }

    // What that head becomes; nothing when the renaming does not touch it.
    std::optional<std::string> newHeadFor(const std::string& head) const {
        const std::string place = placeOf(head);
        if (!isAtOrBelow(place, item_)) return std::nullopt;

        const std::string folder = platform::parentOf(item_);
        const std::string headFolder = platform::parentOf(head);
        return platform::joinPath(placeOf(headFolder) == folder ? headFolder : escapeBrackets(folder),
                                  escapeBrackets(newName_ + place.substr(item_.size())));
    }

private:
    std::string placeOf(const std::string& path) const {
        return plainSpelling(unescapeBrackets(bag_.expand(path)));
    }

    const NBProperty& bag_;
    std::string item_;
    std::string newName_;
};

bool renameEntries(FileList& files, const Renaming& renaming) {
    TakenEntries renamed;
    for (auto entry = files.cbegin(); entry != files.cend();) {
        const std::string head = renaming.headOf(entry->target);
        const auto end = head == entry->target ? std::next(entry) : firstAfter(files, head, '/');
        if (const std::optional<std::string> newHead = renaming.newHeadFor(head)) {
            while (entry != end) {
                renamed.emplace_back(files.extract(entry++)).value().target.replace(0, head.size(), *newHead);
            }
        }
        entry = end;
    }
    putBack(renamed, files);
    return !renamed.empty();
}

// A package counts as not installed while one of these is missing.
void renameTargets(std::set<std::string>& targets, const Renaming& renaming) {
    std::set<std::string> renamed;
    for (const std::string& target : targets) {
        const std::string head = renaming.headOf(target);
        renamed.insert(renaming.newHeadFor(head).value_or(head) + target.substr(head.size()));
    }
    targets = std::move(renamed);
}

}  // namespace

void listAsInstalled(FileList& files, const std::string& archivePath, const AssetItem& asset) {
    TakenEntries entries = takeArchiveEntries(files, archivePath);
    if (asset.flags.has(AssetFlag::Permanent)) return;

    for (FileList::node_type& node : entries) {
        AssetItem& entry = node.value();
        const std::string rest = escapeBrackets(entry.target.substr(archivePath.size()));
        entry = {
            .flags = FlagSet<AssetFlag>()
                         .with(AssetFlag::Directory, entry.flags.has(AssetFlag::Directory))
                         .with(AssetFlag::RecursiveDelete, asset.flags.has(AssetFlag::RecursiveDelete))
                         .with(AssetFlag::UserPreferences, asset.flags.has(AssetFlag::UserPreferences)),
            .target = rest.empty() ? asset.target : platform::joinPath(asset.target, rest),
        };
    }
    putBack(entries, files);
}

bool listAsRenamed(AssetCommandMetaData& metaData, const NBProperty& bag, const std::string& item,
                   const std::string& newName) {
    const Renaming renaming(bag, item, newName);
    renameTargets(metaData.targetDirectories, renaming);
    return metaData.extractedFiles && renameEntries(*metaData.extractedFiles, renaming);
}

}  // namespace NB
