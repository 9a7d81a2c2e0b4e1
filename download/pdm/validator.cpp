#include "download/pdm/validator.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "download/pdm/pdm_log.h"
#include "platform/handles.h"
#include "platform/io.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace kelvo::PackageDownloadManager {
namespace {

using IXELUtils::XMLParser;

constexpr PDMLog kLog("Validator");
constexpr PDMLog kFactoryLog("ValidatorFactory");

// The positive size in a child of the root, or else the matching message in the log.
std::optional<uint32_t> readSize(const XMLParser& xml, const std::string& element, ixel::LogFormat<> missing,
                                 ixel::LogFormat<std::string> invalid) {
    std::string text;
    if (!xml.stringValueForXQuery("//validationInfo/" + element, text)) {
        kLog.warn(missing);
        return std::nullopt;
    }
    const int size = StringUtils::UTF8ToInt(text);
    if (size > 0) return size;
    kLog.warn(invalid, text);
    return std::nullopt;
}

bool hasSegmentCount(const XMLParser& xml, size_t segments) {
    std::string text;
    if (!xml.stringValueForXQuery("//validationInfo/segmentCount", text)) {
        kLog.warn("Segment count not specified");
        return false;
    }
    const int count = StringUtils::UTF8ToInt(text);
    if (count == 0) {
        kLog.warn("Segment count is invalid");
        return false;
    }
    if (std::cmp_not_equal(count, segments)) {
        kLog.warn("Segment count mismatch in the validation information");
        return false;
    }
    return true;
}

// Hands `visit` each segment of the file and its index, for as long as it answers true. False unless the end
// is reached.
bool forEachSegment(const std::string& path, uint32_t segmentSize, auto visit) {
    const platform::UniqueFd file = platform::openRegularFile(path);
    if (!file) {
        kLog.warn("Data file could not be opened at path %s", path);
        return false;
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(segmentSize);
    for (uint32_t index = 0;; ++index) {
        const std::optional<size_t> size = platform::readUpTo(file.get(), {buffer.get(), segmentSize});
        if (!size) return false;
        if (*size == 0) return true;
        if (!visit(std::string_view(buffer.get(), *size), index)) return false;
    }
}

std::unique_ptr<ValidatorBase> createFromDocument(const XMLParser& xml) {
    std::string algorithm;
    if (!xml.stringValueForXQuery("//validationInfo/algorithm", algorithm)) return nullptr;

    std::unique_ptr<ValidatorBase> validator = ValidatorFactory::createFromType(algorithm);
    if (validator && !validator->initialize(xml)) {
        kFactoryLog.warn("Validator could not be initialized");
        return nullptr;
    }
    return validator;
}

}  // namespace

bool ValidatorBase::initialize(const std::string& validationPath) {
    XMLParser xml;
    if (!xml.initWithXMLPath(validationPath)) {
        kLog.warn("Signature file could not be initialized");
        return false;
    }
    return initialize(xml);
}

bool ValidatorBase::initialize(const XMLParser& xml) {
    const auto size =
        readSize(xml, "segmentSize", "Segment size not specified", "Invalid segment size (%s) specified");
    if (!size) return false;
    const auto lastSize = readSize(xml, "lastSegmentSize", "Last segment size not specified",
                                   "Invalid Last segment size (%s) specified");
    if (!lastSize) return false;
    if (*lastSize > *size) {
        kLog.warn("Last segment size is more than segment size");
        return false;
    }
    const std::vector<XMLParser::Node> segments = xml.getNodesForXQuery("//validationInfo/segments/segment");
    if (!hasSegmentCount(xml, segments.size())) return false;

    segmentSize_ = *size;
    lastSegmentSize_ = *lastSize;
    digests_.clear();
    for (const XMLParser::Node segment : segments) {
        const uint32_t number = StringUtils::UTF8ToInt(xml.getAttrsMapOfNode(segment)["segmentNumber"]);
        if (number == 0) continue;
        std::string digest;
        xml.getNodeXMLString(segment, digest);
        digests_[number - 1] = std::move(digest);
    }
    return true;
}

bool ValidatorBase::createSignatureFile(const std::string& dataPath, const std::string& validationPath,
                                        uint32_t segmentSize) {
    if (segmentSize == 0) return false;
    segmentSize_ = segmentSize;
    lastSegmentSize_ = 0;
    digests_.clear();
    const auto addDigest = [this](std::string_view bytes, uint32_t index) {
        lastSegmentSize_ = bytes.size();
        return getSignatureStringOfData(bytes, digests_[index]);
    };
    return forEachSegment(dataPath, segmentSize, addDigest) && outputToXML(validationPath);
}

bool ValidatorBase::outputToXML(const std::string& validationPath) const {
    XMLParser xml;
    XMLParser::Node root{};
    XMLParser::Node segments{};
    const bool hasHead = xml.initWithXMLString("<validationInfo/>") && xml.getRootNode(root) &&
                         xml.addChildToNode("segmentSize", std::to_string(segmentSize_), root) &&
                         xml.addChildToNode("version", "1.0", root) &&
                         xml.addChildToNode("algorithm", algorithm_, root) &&
                         xml.addChildToNode("segmentCount", std::to_string(digests_.size()), root) &&
                         xml.addChildToNode("lastSegmentSize", std::to_string(lastSegmentSize_), root) &&
                         xml.addChildToNode("segments", "", root, segments);
    if (!hasHead) return false;

    for (const auto& [index, digest] : digests_) {
        XMLParser::Node segment{};
        if (!xml.addChildToNode("segment", digest, segments, segment)) return false;
        if (!xml.addAttributeToNode(segment, "segmentNumber", std::to_string(index + 1))) return false;
    }
    return xml.writeXMLToFilePathInUTF8(validationPath);
}

uint64_t ValidatorBase::getFileSize() const {
    return digests_.empty() ? 0 : uint64_t{segmentSize_} * (digests_.size() - 1) + lastSegmentSize_;
}

bool ValidatorBase::isSegmentValid(std::string_view bytes, uint32_t index) const {
    const auto expected = digests_.find(index);
    std::string actual;
    return expected != digests_.end() && getSignatureStringOfData(bytes, actual) &&
           actual == expected->second;
}

bool ValidatorBase::isAssetValid(const std::string& path, std::stop_token stop) const {
    unsigned long long size = 0;
    if (digests_.empty() || !IXELUtils::FileUtils::GetFileSize(path, size) || size != getFileSize()) {
        return false;
    }
    return forEachSegment(path, segmentSize_, [&](std::string_view bytes, uint32_t index) {
        return !stop.stop_requested() && isSegmentValid(bytes, index);
    });
}

bool ValidatorBase::getSignatureStringOfData(std::string_view bytes, std::string& text) const {
    std::string digest;
    if (!getSignatureOfData(bytes, digest)) {
        kUnnamedLog.error("Failed in calling getSignatureStringOfData");
        return false;
    }
    text = getHashValueInHex(digest);
    return true;
}

std::string ValidatorBase::getHashValueInHex(std::string_view digest) {
    return StringUtils::ToHex(digest);
}

bool MD5Validator::getSignatureOfData(std::string_view bytes, std::string& digest) const {
    std::array<unsigned char, EVP_MAX_MD_SIZE> result{};
    unsigned size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), result.data(), &size, EVP_md5(), nullptr)) return false;
    digest.assign(result.begin(), result.begin() + size);
    return true;
}

std::unique_ptr<ValidatorBase> ValidatorFactory::createFromType(const std::string& algorithm) {
    if (algorithm == MD5Validator::kAlgorithm) return std::make_unique<MD5Validator>();
    kFactoryLog.warn("Validator type (%s) is not defined", algorithm);
    return nullptr;
}

std::unique_ptr<ValidatorBase> ValidatorFactory::createFromPath(const std::string& validationPath) {
    XMLParser xml;
    if (!xml.initWithXMLPath(validationPath)) return nullptr;

    std::unique_ptr<ValidatorBase> validator = createFromDocument(xml);
    // The file was read, so what it holds is at fault.
    if (!validator) errno = 0;
    return validator;
}

}  // namespace kelvo::PackageDownloadManager
