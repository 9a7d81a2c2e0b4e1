// Apart from the archives that carry such files, where a checksum would turn nearly every change away.

#include <filesystem>
#include <tuple>

#include "fuzzer.h"
#include "platform/attribute_file.h"
#include "platform/file_attributes.h"

void fuzz::run(std::string_view input) {
    const std::string path = fileWith("", "described");
    if (platform::applyAttributeFile(input, path)) std::ignore = platform::displayFlags(path);
    std::filesystem::remove(path);
}
