#include "download/pdm/validator.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "download/pdm/pdm_log.h"
#include "platform/handles.h"
#include "platform/io.h"
#include "platform/xml_stream.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace kelvo::PackageDownloadManager {
namespace {

using IXELUtils::XMLParser;
namespace xml = platform::xml;

constexpr PDMLog kLog("Validator");
constexpr PDMLog kFactoryLog("ValidatorFactory");

constexpr const char* kInfo = "validationInfo";
constexpr std::array<const char*, 4> kFields = {"segmentSize", "lastSegmentSize", "segmentCount",
                                                "algorithm"};

// The positive size in a child of the root, or else the matching message in the log.
std::optional<uint32_t> readSize(const ValidationContent& content, const std::string& element,
                                 ixel::LogFormat<> missing, ixel::LogFormat<std::string> invalid) {
    const auto text = content.fields.find(element);
    if (text == content.fields.end()) {
        kLog.warn(missing);
        return std::nullopt;
    }
    const int size = StringUtils::UTF8ToInt(text->second);
    if (size > 0) return size;
    kLog.warn(invalid, text->second);
    return std::nullopt;
}

bool hasSegmentCount(const ValidationContent& content, size_t segments) {
    const auto found = content.fields.find("segmentCount");
    if (found == content.fields.end()) {
        kLog.warn("Segment count not specified");
        return false;
    }
    const std::string& text = found->second;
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

// The digest as it stands in a segment element: the markup of its first child that is no comment.
std::string digestIn(xml::Node segment) {
    const std::vector<xml::Node> children = xml::childrenOf(segment);
    const auto child = std::ranges::find_if_not(children, xml::isComment);
    return child == children.end() ? std::string() : xml::markupOf(*child);
}

void addSegment(ValidationContent& content, const std::string& number, xml::Node segment) {
    ++content.segments;
    if (const uint32_t index = StringUtils::UTF8ToInt(number); index != 0) {
        content.digests[index - 1] = digestIn(segment);
    }
}

ValidationContent contentOf(const XMLParser& xml) {
    ValidationContent content;
    for (const char* field : kFields) {
        std::string text;
        if (xml.stringValueForXQuery(std::string("//") + kInfo + "/" + field, text))
            content.fields[field] = text;
    }
    for (const XMLParser::Node segment : xml.getNodesForXQuery("//validationInfo/segments/segment")) {
        addSegment(content, xml.getAttrsMapOfNode(segment)["segmentNumber"], segment);
    }
    return content;
}

// What the file holds, read an element at a time: the segments of a large file would cost many times their
// size as a tree.
std::optional<ValidationContent> contentOf(const std::string& bytes) {
    ValidationContent content;
    const auto visit = [&](const xml::StreamedElement& element) {
        const std::vector<std::string>& path = element.path();
        const auto isAt = [&](size_t fromEnd, const char* name) {
            return path.size() > fromEnd && path[path.size() - 1 - fromEnd] == name;
        };
        if (isAt(1, kInfo) && std::ranges::count(kFields, path.back()) > 0 &&
            !content.fields.contains(path.back())) {
            const xml::Node node = element.node();
            if (!node) return false;
            content.fields[path.back()] = xml::valueOf(node).value_or("");
        } else if (isAt(0, "segment") && isAt(1, "segments") && isAt(2, kInfo)) {
            const xml::Node node = element.node();
            if (!node) return false;
            addSegment(content, element.attribute("segmentNumber").value_or(""), node);
        }
        return true;
    };
    if (!XMLParser::readFileContentsByElement(
            bytes, [&] { content = {}; }, visit))
        return std::nullopt;
    return content;
}

std::unique_ptr<ValidatorBase> createFromContent(const ValidationContent& content) {
    const auto algorithm = content.fields.find("algorithm");
    if (algorithm == content.fields.end()) return nullptr;

    std::unique_ptr<ValidatorBase> validator = ValidatorFactory::createFromType(algorithm->second);
    if (validator && !validator->initialize(content)) {
        kFactoryLog.warn("Validator could not be initialized");
        return nullptr;
    }
    return validator;
}

}  // namespace

bool ValidatorBase::initialize(const std::string& validationPath) {
    const std::optional<std::string> bytes = platform::readRegularFile(validationPath);
    const std::optional<ValidationContent> content = bytes ? contentOf(*bytes) : std::nullopt;
    if (!content) {
        kLog.warn("Signature file could not be initialized");
        return false;
    }
    return initialize(*content);
}

bool ValidatorBase::initialize(const XMLParser& xml) {
    return initialize(contentOf(xml));
}

bool ValidatorBase::initialize(const ValidationContent& content) {
    const auto size =
        readSize(content, "segmentSize", "Segment size not specified", "Invalid segment size (%s) specified");
    if (!size) return false;
    const auto lastSize = readSize(content, "lastSegmentSize", "Last segment size not specified",
                                   "Invalid Last segment size (%s) specified");
    if (!lastSize) return false;
    if (*lastSize > *size) {
        kLog.warn("Last segment size is more than segment size");
        return false;
    }
    if (!hasSegmentCount(content, content.segments)) return false;

    segmentSize_ = *size;
    lastSegmentSize_ = *lastSize;
    digests_ = content.digests;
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
    const std::optional<std::string> bytes = platform::readRegularFile(validationPath);
    if (!bytes) return nullptr;

    // The file was read, so what it holds is at fault.
    const std::optional<ValidationContent> content = contentOf(*bytes);
    std::unique_ptr<ValidatorBase> validator = content ? createFromContent(*content) : nullptr;
    if (!validator) errno = 0;
    return validator;
}

}  // namespace kelvo::PackageDownloadManager
