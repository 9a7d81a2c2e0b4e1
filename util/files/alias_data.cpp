#include "util/files/alias_data.h"

#include "platform/alias_record.h"
#include "util/text/string_utils.h"

namespace IXELUtils {

std::string CreateAliasData(const std::string& path) {
    std::string text;
    if (const auto record = platform::makeAliasRecord(path)) {
        StringUtils::EncodeDataInBase64(record->data(), static_cast<int>(record->size()), text);
    }
    return text;
}

std::string ResolveAliasData(const std::string& text) {
    std::string record;
    if (text.empty() || !StringUtils::DecodeBase64Data(text.c_str(), static_cast<int>(text.size()), record)) {
        return {};
    }
    return platform::resolveAliasRecord(record).value_or("");
}

}  // namespace IXELUtils
