// The part of CryptUtils that signs, verifies and reads keys.

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <algorithm>

#include "platform/io.h"
#include "util/crypto/crypt_utils.h"

namespace IXELUtils {
namespace {

using Bytes = std::vector<uint8_t>;
using CryptData = CryptUtils::CryptData;
using Scheme = CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>;

// Crypto++ reports bad keys and bad encodings by throwing.
template <class Operation>
CryptStatus guarded(Operation operation) {
    try {
        return operation();
    } catch (const std::exception&) {
        return CryptStatus::CryptoError;
    }
}

bool hasPublicKey(const CryptData& record) {
    return !record.modulus.empty() && !record.publicExponent.empty();
}

bool hasPrivateKey(const CryptData& record) {
    return hasPublicKey(record) && !record.privateExponent.empty();
}

CryptoPP::Integer toInteger(std::span<const uint8_t> bytes) {
    return {bytes.data(), bytes.size()};
}

// Runs bytes through one of the Base64 filters.
template <class Output>
Output convert(CryptoPP::BufferedTransformation&& filter, const void* input, size_t size) {
    filter.Put(static_cast<const uint8_t*>(input), size);
    filter.MessageEnd();
    Output output(filter.MaxRetrievable(), 0);
    filter.Get(reinterpret_cast<uint8_t*>(output.data()), output.size());
    return output;
}

// Appends to the record's signature one from which `message` can be recovered.
CryptStatus sign(CryptData& record, std::span<const uint8_t> message) {
    return guarded([&] {
        const Scheme::Signer signer(toInteger(record.modulus), toInteger(record.publicExponent),
                                    toInteger(record.privateExponent));
        if (message.size() >= signer.MaxRecoverableLength()) return CryptStatus::TextTooLong;

        CryptoPP::AutoSeededRandomPool random;
        Bytes signature(signer.MaxSignatureLength(message.size()));
        const size_t size = signer.SignMessageWithRecovery(random, message.data(), message.size(), nullptr, 0,
                                                           signature.data());
        constexpr bool kLineBreaks = false;
        record.signature +=
            convert<std::string>(CryptoPP::Base64Encoder(nullptr, kLineBreaks), signature.data(), size);
        return CryptStatus::Success;
    });
}

CryptStatus recover(const CryptData& record, Bytes& message) {
    return guarded([&] {
        // The modulus of a library that was built without a key.
        const CryptoPP::Integer modulus = toInteger(record.modulus);
        if (modulus.IsZero()) return CryptStatus::CryptoError;

        const Scheme::Verifier verifier(modulus, toInteger(record.publicExponent));
        const auto signature =
            convert<Bytes>(CryptoPP::Base64Decoder(), record.signature.data(), record.signature.size());
        message.resize(verifier.MaxRecoverableLengthFromSignatureLength(signature.size()));
        const CryptoPP::DecodingResult result =
            verifier.RecoverMessage(message.data(), nullptr, 0, signature.data(), signature.size());
        if (!result.isValidCoding) return CryptStatus::BadSignature;
        message.resize(result.messageLength);
        return CryptStatus::Success;
    });
}

// `size` receives the size of a file input.
CryptStatus digestInput(const CryptData& record, uint64_t& size, CryptUtils::Digest& digest) {
    if (record.inputType == CryptUtils::InputType::File) {
        return CryptUtils::getFileHash(record.filePath, size, digest);
    }
    if (record.dataSize == 0 || record.dataSize > record.data.size()) return CryptStatus::MissingInput;
    digest = CryptUtils::getHash(std::string_view(record.data).substr(0, record.dataSize));
    return CryptStatus::Success;
}

// Whether the record's signature was made for an input of `size` with `digest`.
CryptStatus matchesSignature(const CryptData& record, uint64_t size, const CryptUtils::Digest& digest) {
    if (size != record.dataSize) return CryptStatus::SizeMismatch;
    Bytes signedDigest;
    if (const CryptStatus status = recover(record, signedDigest); status != CryptStatus::Success) {
        return status;
    }
    return std::ranges::equal(signedDigest, digest) ? CryptStatus::Success : CryptStatus::DigestMismatch;
}

}  // namespace

CryptStatus CryptUtils::GetSignature(CryptData& record) {
    if (!hasPrivateKey(record)) return CryptStatus::MissingInput;
    Digest digest;
    const CryptStatus status = digestInput(record, record.dataSize, digest);
    return status == CryptStatus::Success ? sign(record, digest) : status;
}

CryptStatus CryptUtils::CheckSignature(const CryptData& record) {
    if (!hasPublicKey(record) || record.dataSize == 0 || record.signature.empty()) {
        return CryptStatus::MissingInput;
    }
    uint64_t size = record.dataSize;
    Digest digest;
    if (const CryptStatus status = digestInput(record, size, digest); status != CryptStatus::Success) {
        return status;
    }
    return matchesSignature(record, size, digest);
}

CryptStatus CryptUtils::CheckContentsSignature(const CryptData& record, std::string_view contents) {
    if (!hasPublicKey(record) || record.dataSize == 0 || record.signature.empty()) {
        return CryptStatus::MissingInput;
    }
    Digest digest;
    if (const CryptStatus status = getContentsHash(contents, digest); status != CryptStatus::Success) {
        return status;
    }
    return matchesSignature(record, contents.size(), digest);
}

CryptStatus CryptUtils::GetRSAKeyFromFile(YCRKey& key, const std::string& path, bool isPrivate) {
    return guarded([&] {
        // No key file is anywhere near this size.
        constexpr size_t kLargestKeyFile = size_t{1} << 20;
        const std::optional<std::string> bytes = platform::readRegularFile(path, kLargestKeyFile);
        if (!bytes) return CryptStatus::CryptoError;
        constexpr bool kReadAll = true;
        CryptoPP::StringSource der(*bytes, kReadAll);
        if (isPrivate) {
            CryptoPP::RSA::PrivateKey decoded;
            decoded.BERDecode(der);
            key = {getByteArray(decoded.GetModulus()), getByteArray(decoded.GetPublicExponent()),
                   getByteArray(decoded.GetPrivateExponent())};
        } else {
            CryptoPP::RSA::PublicKey decoded;
            decoded.BERDecode(der);
            key = {getByteArray(decoded.GetModulus()), getByteArray(decoded.GetPublicExponent()), {}};
        }
        return CryptStatus::Success;
    });
}

std::vector<uint8_t> CryptUtils::getByteArray(const CryptoPP::Integer& number) {
    Bytes bytes(number.ByteCount());
    if (!bytes.empty()) number.Encode(bytes.data(), bytes.size());
    return bytes;
}

CryptStatus CryptUtils::EncryptString(CryptData& record) {
    if (!hasPrivateKey(record)) return CryptStatus::MissingInput;
    return sign(record, {reinterpret_cast<const uint8_t*>(record.data.data()), record.data.size()});
}

CryptStatus CryptUtils::DecryptString(CryptData& record) {
    if (!hasPublicKey(record)) return CryptStatus::MissingInput;
    Bytes text;
    const CryptStatus status = recover(record, text);
    if (status == CryptStatus::Success) record.data.assign(text.begin(), std::ranges::find(text, 0));
    return status;
}

}  // namespace IXELUtils
