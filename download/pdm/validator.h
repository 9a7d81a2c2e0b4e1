#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "download/pdm/segment_digests.h"

namespace IXELUtils {
class XMLParser;
}

namespace kelvo::PackageDownloadManager {

class ValidatorBase;

namespace ValidatorFactory {
std::unique_ptr<ValidatorBase> createFromPath(const std::string& validationPath);
}

// The validation data of one file: it is cut into segments of one size, and each has a digest. The const
// operations take no lock, and any number of threads may run them at once.
class ValidatorBase {
public:
    virtual ~ValidatorBase() = default;

    // Reads a validation.xml.
    bool initialize(const std::string& validationPath);
    bool initialize(const IXELUtils::XMLParser& validation);

    // Computes the validation data of a file, keeps it and writes it as a validation.xml.
    bool createSignatureFile(const std::string& dataPath, const std::string& validationPath,
                             uint32_t segmentSize);
    bool outputToXML(const std::string& validationPath) const;

    uint32_t getSegmentSize() const { return segmentSize_; }

    // 0 without digests.
    uint64_t getFileSize() const;

    // `index` counts from 0. Digests are compared as text, byte for byte.
    bool isSegmentValid(std::string_view bytes, uint32_t index) const;

    // Whether the file has the right size and only valid segments. Also false once `stop` is requested.
    bool isAssetValid(const std::string& path, std::stop_token stop = {}) const;

    // The digest of `bytes`, raw and in lower-case hexadecimal. A failure leaves the output as it was.
    virtual bool getSignatureOfData(std::string_view bytes, std::string& digest) const = 0;
    bool getSignatureStringOfData(std::string_view bytes, std::string& text) const;
    static std::string getHashValueInHex(std::string_view digest);

protected:
    explicit ValidatorBase(std::string algorithm) : algorithm_(std::move(algorithm)) {}

private:
    friend std::unique_ptr<ValidatorBase> ValidatorFactory::createFromPath(const std::string&);

    // Takes the sizes from `head` and the digests of its `segmentCount` segment elements, read apart.
    bool adopt(const IXELUtils::XMLParser& head, size_t segmentCount, SegmentDigests::Builder digests);

    const std::string algorithm_;
    uint32_t segmentSize_ = 0;
    uint32_t lastSegmentSize_ = 0;
    SegmentDigests digests_;
};

class MD5Validator final : public ValidatorBase {
public:
    static constexpr const char* kAlgorithm = "TYPE1";

    MD5Validator() : ValidatorBase(kAlgorithm) {}

    bool getSignatureOfData(std::string_view bytes, std::string& digest) const override;
};

// Both answer null on any failure.
namespace ValidatorFactory {

// An empty validator for the algorithm of that name.
std::unique_ptr<ValidatorBase> createFromType(const std::string& algorithm);

// The validator that a validation.xml describes, read once. When the file cannot be read, errno says why; it
// is 0 when the file holds no validation data of a known algorithm.
std::unique_ptr<ValidatorBase> createFromPath(const std::string& validationPath);

}  // namespace ValidatorFactory
}  // namespace kelvo::PackageDownloadManager
