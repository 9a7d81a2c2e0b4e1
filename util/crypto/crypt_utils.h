#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CryptoPP {
class Integer;
}

namespace IXELUtils {

enum class CryptStatus : int32_t {
    Success = 0,
    CryptoError = 1,   // Crypto++ rejected a key or a key file
    MissingInput = 2,  // a key part or the input is empty
    BadSignature = 3,  // nothing can be recovered from the signature with this key
    UnreadableFile = 4,
    SizeMismatch = 5,
    DigestMismatch = 6,
    TextTooLong = 7,
};

// Digests, RSA signatures with message recovery (PSSR over SHA-1), and the check of a code signature. Nothing
// here logs or keeps state.
namespace CryptUtils {

using Digest = std::array<uint8_t, 16>;  // MD5

enum class InputType : int32_t { File = 0, Bytes = 1 };

// Key parts are unsigned big-endian numbers, borrowed from the caller.
struct CryptData {
    InputType inputType = InputType::File;
    std::string filePath = {};
    std::string data = {};
    uint64_t dataSize = 0;  // the size of the file, or how many bytes of `data` count
    std::span<const uint8_t> modulus = {};
    std::span<const uint8_t> publicExponent = {};
    std::span<const uint8_t> privateExponent = {};
    std::string signature = {};  // Base64
};

struct YCRKey {
    std::vector<uint8_t> modulus;
    std::vector<uint8_t> publicExponent;
    std::vector<uint8_t> privateExponent;  // empty for a public key
};

// Chunk i of a file's sample is read from offset i * stride.
struct ChunkPlan {
    int32_t stride = 0;
    int32_t bytesPerChunk = 0;
    int32_t chunkCount = 0;

    bool operator==(const ChunkPlan&) const = default;
};

ChunkPlan getChunkDetailsforFileSize(uint64_t fileSize);
CryptStatus getFileSize(const std::string& path, uint64_t& fileSize);

// The bytes that a file's digest covers: all of a file below 1 MiB, else the first 4096 of each chunk,
// padded with zeros. An empty file counts as unreadable.
CryptStatus getFilebuffer(const std::string& path, uint64_t& fileSize, std::string& sample);

Digest getHash(std::string_view bytes);
CryptStatus getFileHash(const std::string& path, uint64_t& fileSize, Digest& digest);

// The digest that getFileHash gives for a file that holds `contents`.
CryptStatus getContentsHash(std::string_view contents, Digest& digest);

// Signs the input's digest and appends the result to `signature`. For a file it also fills in `dataSize`.
CryptStatus GetSignature(CryptData& record);
CryptStatus CheckSignature(const CryptData& record);

// CheckSignature of a file's contents that the caller has read once: what it goes on to use is what was
// verified, whatever the file holds by then. The record's input type and path are not used.
CryptStatus CheckContentsSignature(const CryptData& record, std::string_view contents);

// Reads DER: PKCS #8 for a private key, SubjectPublicKeyInfo for a public one.
CryptStatus GetRSAKeyFromFile(YCRKey& key, const std::string& path, bool isPrivate);

// Unsigned, big-endian, without leading zeros.
std::vector<uint8_t> getByteArray(const CryptoPP::Integer& number);

// Signs `data` itself and appends the result to `signature`. This hides nothing: the public key recovers
// it.
CryptStatus EncryptString(CryptData& record);

// Recovers `data`, up to its first zero byte, from `signature`.
CryptStatus DecryptString(CryptData& record);

// Appends the names of the certificates behind the file's code signature, the signer first, joined by
// "{|}". Appends nothing unless the signature is intact and leads to a trusted root.
void GetCANameChain(const std::string& path, std::string& chain);

// Replaces `chain`. The result is a failure flag: TRUE when no name was found.
bool GetFileDSCANameChain(const std::string& path, std::string& chain);

// Whether one of the maker's company names occurs in the chain, ignoring case, commas and full stops.
bool VerifyKelvoChainCertificate(const std::string& chain);

}  // namespace CryptUtils

}  // namespace IXELUtils
