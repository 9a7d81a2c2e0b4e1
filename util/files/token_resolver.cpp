/*
 * Expands bracketed tokens in path texts. A name is looked up in the cache first, then in the
 * built-in tables, and what is found there is resolved and remembered. Resolving and caching call
 * each other: ResolveToken asks GetTokenValue, which stores a new value through AddTokenValue,
 * which resolves that value with ResolveToken again. FileUtils::ResolveToken starts with an empty
 * cache on each call, so it carries nothing over to the next.
 */
#include "util/files/token_resolver.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/folders.h"
#include "util/files/file_utils.h"
#include "util/files/folder_resolver.h"
#include "util/files/out_parameter.h"

namespace IXELUtils {
namespace {

using platform::FolderType;

// One pass handles one closing character, whether its token is replaced or not. Of 31 known plain
// tokens in a row, the last therefore stays in the text.
constexpr int kPassBudget = 30;

// A stray closing character renews the budget, which alone would not stop a value that holds its own token.
constexpr int kMostReplacements = 1000;

struct DerivedToken {
    std::string_view name;
    const char* value;
};

// The brackets are literal, so these values expand further only in a resolver that uses '[' and
// ']'. Chains end in a machine folder: "KelvoCommon" leads to "[Common]/Kelvo", then to
// "[Library]/Application Support/Kelvo".
constexpr std::array kDerivedTokens = {
    DerivedToken{"KelvoCommon", "[Common]/Kelvo"},
    DerivedToken{"KelvoProgramFiles", "[ProgramFiles]"},
    DerivedToken{"Utilities", "[ProgramFiles]/Utilities"},
    DerivedToken{"FontsFolder", "[Library]/Fonts"},
    DerivedToken{"Common", "[Library]/Application Support"},
    DerivedToken{"SharedApplicationData", "[Common]"},
    DerivedToken{"LibraryPreferences", "[Library]/Preferences"},
    DerivedToken{"ScriptingAdditions", "[Library]/ScriptingAdditions"},
    DerivedToken{"InternetPlugins", "[Library]/Internet Plug-Ins"},
    DerivedToken{"ColorSyncProfiles", "[Library]/ColorSync"},
};

struct MachineToken {
    std::string_view name;
    FolderType type;
};

constexpr std::array kMachineTokens = {
    MachineToken{"ProgramFiles", FolderType::Applications},
    MachineToken{"SharedDocuments", FolderType::Users},
    MachineToken{"Library", FolderType::Library},
};

// These mean the same as the folder keys of their names.
constexpr auto kUserTokens = std::to_array<std::string_view>(
    {"UserInternetPlugins", "UserPreferences", "UserCommon", "UserDocuments", "UserHome"});

std::optional<std::string> builtInValue(const std::string& name) {
    if (const auto token = std::ranges::find(kDerivedTokens, name, &DerivedToken::name);
        token != kDerivedTokens.end()) {
        return token->value;
    }
    if (const auto token = std::ranges::find(kMachineTokens, name, &MachineToken::name);
        token != kMachineTokens.end()) {
        return platform::machineFolderPath(token->type);
    }
    // The resolver is asked only for the listed names; another key that it knows stays without a
    // value here.
    if (FileSystemPath folder;
        std::ranges::count(kUserTokens, name) && FolderResolver::ExpandPathKey(name, folder)) {
        return folder.AsNative();
    }
    if (name == "Temp") return platform::temporaryFolder();
    return std::nullopt;
}

}  // namespace

std::string TokenResolver::ResolveToken(const std::string& text) {
    std::string result = text;
    size_t close = result.find(closing_);
    int replacementsLeft = kMostReplacements;
    for (int budget = kPassBudget; budget > 0 && replacementsLeft > 0 && close != result.npos; --budget) {
        // The first closing character with the nearest opening one before it encloses the
        // innermost token: in "[A[B]]" that is "[B]".
        const size_t open = result.rfind(opening_, close);
        size_t resumeAt = close + 1;
        if (open == result.npos) {
            budget = kPassBudget;
        } else if (std::string value; GetTokenValue(result.substr(open + 1, close - open - 1), value)) {
            result.replace(open, close - open + 1, value);
            // Back to the start, because the value may hold tokens itself or complete the name of
            // an outer one. An unknown token is stepped over instead, or the search would find it
            // again.
            resumeAt = 0;
            --replacementsLeft;
        }
        close = result.find(closing_, resumeAt);
    }
    return result;
}

bool TokenResolver::GetTokenValue(const std::string& name, std::string& value) {
    if (const auto cached = cache_.find(name); cached != cache_.end()) {
        value = cached->second;
        return true;
    }
    // The caller gets the value as computed, while the cache gets it resolved.
    if (!ComputeTokenValue(name, value)) return false;
    AddTokenValue(name, value);
    return true;
}

void TokenResolver::AddTokenValue(const std::string& name, const std::string& value) {
    // The entry exists first, so that a value which names its own token does not recurse.
    std::string& entry = cache_[name];
    // References into a map survive the insertions that the nested call may make. Until this
    // assignment the entry has its old value, or an empty one if it is new: defining A as "[A]/x"
    // gives "/a/x" if A was "/a", and "/x" if it was undefined.
    entry = ResolveToken(value);
}

bool TokenResolver::ComputeTokenValue(const std::string& name, std::string& value) {
    value.clear();
    return storeIn(value, builtInValue(name));
}

// Unknown tokens do not make this fail; an empty result does, so empty text answers false too.
bool FileUtils::ResolveToken(const std::string& text, std::string& result) {
    result = TokenResolver('[', ']').ResolveToken(text);
    return !result.empty();
}

}  // namespace IXELUtils
