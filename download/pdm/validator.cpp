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

constexpr const char* kSegmentsQuery = "//validationInfo/segments/segment";

// What the segment elements of validation data give, as they are read.
struct Segments {
    size_t count = 0;  // numbered or not
    SegmentDigests::Builder digests;
};

// A segment without a number counts, and has no digest.
void readSegment(const XMLParser& xml, XMLParser::Node segment, Segments& into) {
    ++into.count;
    const uint32_t number = StringUtils::UTF8ToInt(xml.getAttrsMapOfNode(segment)["segmentNumber"]);
    if (number == 0) return;
    std::string digest;
    xml.getNodeXMLString(segment, digest);
    into.digests.add(number - 1, digest);
}

// Reads the segments out of the document while it is parsed, so that a long list of them costs memory near
// its digests only.
XMLParser::Harvest harvestInto(const XMLParser& xml, Segments& segments) {
    return {
        .path = {"validationInfo", "segments", "segment"},
        .take = [&](XMLParser::Node segment) { readSegment(xml, segment, segments); },
        .forget = [&] { segments = {}; },
    };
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

}  // namespace

bool ValidatorBase::initialize(const std::string& validationPath) {
    XMLParser xml;
    Segments segments;
    if (!xml.initWithXMLPath(validationPath, harvestInto(xml, segments))) {
        kLog.warn("Signature file could not be initialized");
        return false;
    }
    return adopt(xml, segments.count, std::move(segments.digests));
}

bool ValidatorBase::initialize(const XMLParser& xml) {
    Segments segments;
    for (const XMLParser::Node segment : xml.getNodesForXQuery(kSegmentsQuery)) {
        readSegment(xml, segment, segments);
    }
    return adopt(xml, segments.count, std::move(segments.digests));
}

bool ValidatorBase::adopt(const XMLParser& xml, size_t segmentCount, SegmentDigests::Builder digests) {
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
    if (!hasSegmentCount(xml, segmentCount)) return false;
    std::optional<SegmentDigests> built = std::move(digests).build();
    if (!built) {
        kLog.warn("The digests of the segments come to more than 4 GiB");
        return false;
    }

    segmentSize_ = *size;
    lastSegmentSize_ = *lastSize;
    digests_ = std::move(*built);
    return true;
}

bool ValidatorBase::createSignatureFile(const std::string& dataPath, const std::string& validationPath,
                                        uint32_t segmentSize) {
    if (segmentSize == 0) return false;
    segmentSize_ = segmentSize;
    lastSegmentSize_ = 0;
    SegmentDigests::Builder digests;
    const auto addDigest = [&](std::string_view bytes, uint32_t index) {
        lastSegmentSize_ = bytes.size();
        std::string digest;
        if (!getSignatureStringOfData(bytes, digest)) return false;
        digests.add(index, digest);
        return true;
    };
    const bool read = forEachSegment(dataPath, segmentSize, addDigest);
    std::optional<SegmentDigests> built = std::move(digests).build();
    digests_ = built ? std::move(*built) : SegmentDigests();
    return read && built && outputToXML(validationPath);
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

    const bool hasSegments = digests_.forEach([&](uint32_t index, std::string_view digest) {
        XMLParser::Node segment{};
        return xml.addChildToNode("segment", std::string(digest), segments, segment) &&
               xml.addAttributeToNode(segment, "segmentNumber", std::to_string(index + 1));
    });
    return hasSegments && xml.writeXMLToFilePathInUTF8(validationPath);
}

uint64_t ValidatorBase::getFileSize() const {
    return digests_.empty() ? 0 : uint64_t{segmentSize_} * (digests_.size() - 1) + lastSegmentSize_;
}

bool ValidatorBase::isSegmentValid(std::string_view bytes, uint32_t index) const {
    const std::optional<std::string_view> expected = digests_.find(index);
    std::string actual;
    return expected && getSignatureStringOfData(bytes, actual) && actual == *expected;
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
    Segments segments;
    if (!xml.initWithXMLPath(validationPath, harvestInto(xml, segments))) return nullptr;

    std::string algorithm;
    std::unique_ptr<ValidatorBase> validator;
    if (xml.stringValueForXQuery("//validationInfo/algorithm", algorithm))
        validator = createFromType(algorithm);
    if (validator && !validator->adopt(xml, segments.count, std::move(segments.digests))) {
        kFactoryLog.warn("Validator could not be initialized");
        validator.reset();
    }
    // The file was read, so what it holds is at fault.
    if (!validator) errno = 0;
    return validator;
}

}  // namespace kelvo::PackageDownloadManager
