#include "download/pdm/validator.h"
#include "fuzzer.h"
#include "util/xml/xml_parser.h"

namespace {

namespace Factory = kelvo::PackageDownloadManager::ValidatorFactory;
using kelvo::PackageDownloadManager::ValidatorBase;

// The same data read as one tree.
std::unique_ptr<ValidatorBase> readWhole(std::string_view input) {
    IXELUtils::XMLParser xml;
    std::string algorithm;
    if (!xml.initWithXMLFileContents(std::string(input)) ||
        !xml.stringValueForXQuery("//validationInfo/algorithm", algorithm)) {
        return nullptr;
    }
    std::unique_ptr<ValidatorBase> validator = Factory::createFromType(algorithm);
    return validator && validator->initialize(xml) ? std::move(validator) : nullptr;
}

}  // namespace

void fuzz::run(std::string_view input) {
    static const std::string genuine = fileWith("0123456789", "genuine");
    static const std::string forged = fileWith("012345678x", "forged");

    const auto validator = Factory::createFromPath(fileWith(input, "validation.xml"));
    // Read an element at a time, the data says what it says as a tree, but that it may not declare a type.
    const auto whole = readWhole(input);
    require(validator ? whole != nullptr : !whole || input.find("<!DOCTYPE") != input.npos);
    if (!validator) return;
    require(validator->getSegmentSize() == whole->getSegmentSize() &&
            validator->getFileSize() == whole->getFileSize() &&
            validator->isAssetValid(genuine) == whole->isAssetValid(genuine));

    require(validator->getSegmentSize() > 0);
    require(!validator->isAssetValid(genuine) || !validator->isAssetValid(forged));

    require(validator->outputToXML(root() + "/rewritten.xml"));
}
