#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Reading Application.json. Nothing here throws, whatever the document's shape, and outputs are added to
// rather than emptied. A path is member names joined by "."; the empty path and "." name the value itself.
namespace JSONUtils {

enum class MapOptions : unsigned { None = 0, AllowComposite = 1, PrefixWithPath = 2, Both = 3 };

// False for a text that is malformed or nested too deeply.
bool parse(std::string_view text, Json::Value& document);

// Null when a member is absent. A path that meets something other than an object yields that value.
const Json::Value& getJsonValueFromPath(const Json::Value& root, const std::string& path);

// Null becomes the empty text and a real gets three decimals. Arrays and objects give false, but with
// `allowComposite` their items are appended to `out`, joined by "{|}".
bool jsonGetValue(const Json::Value& value, std::string& out, const std::string& path = {},
                  bool allowComposite = false);

// The scalar members of an object. False if there is none.
bool jsonGetMap(const Json::Value& root, std::map<std::string, std::string>& out,
                const std::string& path = {}, MapOptions options = MapOptions::None);

// The elements of an array, without those whose text is empty. False if there is none.
bool jsonGetArray(const Json::Value& root, std::vector<std::string>& out, const std::string& path,
                  bool allowComposite = false);

// The array at `path`, or an empty one when anything else is there.
const Json::Value& getArrayFromPath(const Json::Value& root, const std::string& path);

// What `jsonGetMap` finds, in a map of its own.
std::map<std::string, std::string> scalarsOf(const Json::Value& root, const std::string& path = {},
                                             MapOptions options = MapOptions::None);

}  // namespace JSONUtils
