#pragma once

#include <map>
#include <string>

namespace IXELUtils {

// Replaces tokens such as "[Utilities]" by folders, innermost token first, and remembers their values. The
// names are close to those of `FolderResolver`, but not every one means the same folder. For one thread at a
// time.
class TokenResolver {
public:
    TokenResolver(char opening, char closing) : opening_(opening), closing_(closing) {}

    // Tokens without a value stay in the text.
    std::string ResolveToken(const std::string& text);

    // A value that was not cached yet may still hold tokens.
    bool GetTokenValue(const std::string& name, std::string& value);

    // Defines or redefines a token. Tokens in `value` are resolved now.
    void AddTokenValue(const std::string& name, const std::string& value);

    // The built-in value, which may hold tokens. `value` is cleared on failure.
    static bool ComputeTokenValue(const std::string& name, std::string& value);

private:
    char opening_;
    char closing_;
    std::map<std::string, std::string> cache_;
};

}  // namespace IXELUtils
