// Fonts, colour profiles, scripts and libraries.

#include "commands/file_versions.h"
#include "fuzzer.h"
#include "platform/embedded_info.h"

void fuzz::run(std::string_view input) {
    using namespace NBCommonUtils;

    const std::string path = fileWith(input, "asset.icc");
    for (const auto compare :
         {CompareFontVersions, CompareColorProfileVersions, CompareJSXVersions, compareFileVersions}) {
        int order = 0;
        compare(path, path, order);
        require(order == 0);
    }

    // A library is mapped, so only here would the sanitizer see a read past its end.
    if (const auto section = platform::embeddedPropertyList(input)) {
        require(section->data() >= input.data() && section->end() <= input.end());
    }
}
