/*
 * Parses the input as validation data and tries the resulting validator on two files before
 * writing it out again.
 */
#include "download/pdm/validator.h"
#include "fuzzer.h"

void fuzz::run(std::string_view input) {
    namespace Factory = kelvo::PackageDownloadManager::ValidatorFactory;
    static const std::string genuine = fileWith("0123456789", "genuine");
    static const std::string forged = fileWith("012345678x", "forged");

    const auto validator = Factory::createFromPath(fileWith(input, "validation.xml"));
    if (!validator) return;
    require(validator->getSegmentSize() > 0);
    // The files are equally long and differ in their last byte only, so no validator may accept
    // both.
    require(!validator->isAssetValid(genuine) || !validator->isAssetValid(forged));

    require(validator->outputToXML(root() + "/rewritten.xml"));
}
