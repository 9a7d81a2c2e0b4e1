#pragma once

#include <map>
#include <string>

// Lists of component errors, newest first: "B:-2,A:1".
namespace IXELUtils::ErrorUtils {

inline void AddComponentError(const std::string& component, int code, std::string& list) {
    list.insert(0, component + ":" + std::to_string(code) + (list.empty() ? "" : ","));
}

// The lists are only ever shown, never read back: `errors` stays as it is.
inline void ParseComponentError(const std::string& /*list*/, std::map<std::string, int>& /*errors*/) {}

}  // namespace IXELUtils::ErrorUtils
