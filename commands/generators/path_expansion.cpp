#include "commands/generators/path_expansion.h"

namespace NB {
namespace {

bool beginsWithEmptyToken(const NBProperty& bag, const std::string& path) {
    const size_t close = path.find(']');
    if (!path.starts_with('[') || close == std::string::npos) return false;
    std::string value;
    if (!bag.getProperty(path.substr(1, close - 1), value)) return false;
    bag.expand(value);
    return value.empty();
}

}  // namespace

bool expandPathTokens(const NBProperty& bag, std::string& path) {
    return !beginsWithEmptyToken(bag, path) && bag.expand(path);
}

}  // namespace NB
