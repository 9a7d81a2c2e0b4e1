#include "engine/database/target_folder_list.h"

#include <algorithm>
#include <vector>

#include "util/text/string_utils.h"

namespace NB {
namespace {

constexpr std::string_view kPathStarts = "/[";

// Finds installed paths inside other ones, by keeping every tail that such a path could begin.
class PathIndex {
public:
    void add(std::string_view path) {
        for (size_t at = path.find_first_of(kPathStarts); at != path.npos;
             at = path.find_first_of(kPathStarts, at + 1)) {
            tails_.insert(path.substr(at));
        }
    }

    bool contains(std::string_view path) const {
        const auto tail = tails_.lower_bound(path);
        return tail != tails_.end() && tail->starts_with(path);
    }

private:
    std::set<std::string_view> tails_;
};

}  // namespace

bool isInstalledPath(std::string_view path) {
    return !path.empty() && kPathStarts.find(path.front()) != kPathStarts.npos;
}

std::set<std::string> parseTargetFolderList(const std::string& list) {
    std::vector<std::string> folders;
    for (const std::string& piece : StringUtils::SplitStrings(list, ",")) {
        if (folders.empty() || isInstalledPath(piece)) {
            folders.push_back(piece);
        } else {
            folders.back() += "," + piece;
        }
    }
    return {folders.begin(), folders.end()};
}

std::string extendTargetFolderList(const std::string& list, const std::set<std::string>& folders) {
    const std::set<std::string> listed = parseTargetFolderList(list);
    PathIndex index;
    for (const std::string& folder : listed) {
        index.add(folder);
    }

    std::vector<std::string> pieces;
    if (!list.empty()) pieces.push_back(list);
    for (const std::string& folder : folders) {
        if (index.contains(folder)) continue;
        index.add(folder);
        pieces.push_back(folder);
    }
    std::ranges::reverse(pieces);
    return StringUtils::CombineStrings(pieces, ",");
}

}  // namespace NB
