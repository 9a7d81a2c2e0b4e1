// The part of CryptUtils that samples and digests files.

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1

#include <cryptopp/md5.h>

#include <algorithm>
#include <optional>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "util/crypto/crypt_utils.h"

namespace IXELUtils {
namespace {

constexpr uint64_t kMebibyte = 1024 * 1024;
constexpr int32_t kSampledBytesPerChunk = 4096;

struct SizeBand {
    uint64_t smallestSize;
    int32_t stride;
};

constexpr std::array kSizeBands = {
    SizeBand{100 * kMebibyte, 10'240'000},
    SizeBand{10 * kMebibyte, 1'024'000},
    SizeBand{kMebibyte, 102'400},
};

}  // namespace

CryptUtils::ChunkPlan CryptUtils::getChunkDetailsforFileSize(uint64_t fileSize) {
    for (const auto [smallestSize, stride] : kSizeBands) {
        // A size that is a multiple of the stride gets a last chunk of zeros; signatures depend on it.
        if (fileSize >= smallestSize) {
            return {stride, kSampledBytesPerChunk, static_cast<int32_t>(fileSize / stride + 1)};
        }
    }
    return {static_cast<int32_t>(fileSize), static_cast<int32_t>(fileSize), 1};
}

CryptStatus CryptUtils::getFileSize(const std::string& path, uint64_t& fileSize) {
    const auto status = platform::fileStatus(path);
    if (!status.isPresent()) return CryptStatus::UnreadableFile;
    fileSize = status->st_size;
    return CryptStatus::Success;
}

namespace {

// The bytes that the digest of a file of `fileSize` covers, each chunk filled by `readAt(chunk, offset)`.
template <class ReadAt>
std::optional<std::string> sampleOf(uint64_t fileSize, ReadAt readAt) {
    const CryptUtils::ChunkPlan plan = CryptUtils::getChunkDetailsforFileSize(fileSize);
    std::string chunks(static_cast<size_t>(plan.chunkCount) * plan.bytesPerChunk, '\0');
    for (off_t i = 0; i < plan.chunkCount; ++i) {
        if (!readAt(std::span(chunks).subspan(i * plan.bytesPerChunk, plan.bytesPerChunk), i * plan.stride)) {
            return std::nullopt;
        }
    }
    return chunks;
}

}  // namespace

CryptStatus CryptUtils::getFilebuffer(const std::string& path, uint64_t& fileSize, std::string& sample) {
    if (getFileSize(path, fileSize) != CryptStatus::Success || fileSize == 0) {
        return CryptStatus::UnreadableFile;
    }
    const platform::UniqueFd file = platform::openRegularFile(path);
    if (!file) return CryptStatus::UnreadableFile;

    std::optional<std::string> chunks = sampleOf(fileSize, [&](std::span<char> chunk, off_t offset) {
        return platform::readUpToAt(file.get(), chunk, offset).has_value();
    });
    if (!chunks) return CryptStatus::UnreadableFile;
    sample = std::move(*chunks);
    return CryptStatus::Success;
}

CryptUtils::Digest CryptUtils::getHash(std::string_view bytes) {
    Digest digest;
    CryptoPP::Weak::MD5().CalculateDigest(digest.data(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size());
    return digest;
}

CryptStatus CryptUtils::getFileHash(const std::string& path, uint64_t& fileSize, Digest& digest) {
    std::string sample;
    const CryptStatus status = getFilebuffer(path, fileSize, sample);
    if (status == CryptStatus::Success) digest = getHash(sample);
    return status;
}

CryptStatus CryptUtils::getContentsHash(std::string_view contents, Digest& digest) {
    if (contents.empty()) return CryptStatus::UnreadableFile;
    const std::optional<std::string> sample =
        sampleOf(contents.size(), [&](std::span<char> chunk, off_t offset) {
            contents.substr(std::min<size_t>(offset, contents.size())).copy(chunk.data(), chunk.size());
            return true;
        });
    digest = getHash(*sample);
    return CryptStatus::Success;
}

}  // namespace IXELUtils
