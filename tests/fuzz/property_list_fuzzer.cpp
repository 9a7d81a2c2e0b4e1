// What libraries embed and bundles carry as Info.plist, in both formats.

#include "fuzzer.h"
#include "platform/property_list.h"

void fuzz::run(std::string_view input) {
    const auto list = platform::PropertyList::parse(input);
    if (!list) return;

    list->stringAt("CFBundleVersion");
    list->strings();
    for (const platform::PropertyList& item : list->arrayAt("Items")) {
        item.asString();
    }
}
