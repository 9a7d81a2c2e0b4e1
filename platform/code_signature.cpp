/*
 * Checks the signature appended to a file and returns the subject names along its certificate
 * chain. One Content passes through the steps: readSignature works back from the end of the file
 * and fixes where the content stops, isIntact digests from the start up to that point, and
 * trustedChain builds the chain against the roots file. The order matters, because
 * CMS_get0_signers yields a signer only after CMS_verify has matched it to a certificate. A
 * failure at any step gives an empty list, without a reason.
 */
#include "platform/code_signature.h"

#include <arpa/inet.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/handles.h"
#include "platform/io.h"
#include "platform/settings.h"

namespace platform {
namespace {

constexpr std::string_view kMagic = "~Module signature appended~\n";
constexpr uint8_t kCmsKind = 2;
constexpr off_t kLargestSignature = 1024 * 1024;

// Filled directly from the last 40 bytes of the file. The size field falls at offset 8, its
// natural alignment, so there is no padding; the assertion below guards that.
struct Trailer {
    uint8_t unusedBeforeKind[2];
    uint8_t kind;
    uint8_t unusedAfterKind[5];
    uint32_t bigEndianSignatureSize;
    char magic[kMagic.size()];
};
static_assert(sizeof(Trailer) == 12 + kMagic.size());

// For a list whose certificates still belong to the CMS structure; the other deleter also drops
// the reference that CMS_get1_certs took on each certificate.
void freeList(STACK_OF(X509) * list) {
    sk_X509_free(list);
}

void freeListAndCertificates(STACK_OF(X509) * list) {
    sk_X509_pop_free(list, X509_free);
}

// What is left to read of the signed content.
struct Content {
    int fd;
    off_t offset;
    off_t end;
};

// Finds the signature and sets `content.end` to where it begins.
Handle<CMS_ContentInfo, CMS_ContentInfo_free> readSignature(Content& content) {
    struct stat status;
    if (fstat(content.fd, &status) != 0) return nullptr;

    Trailer trailer;
    const off_t trailerAt = status.st_size - static_cast<off_t>(sizeof trailer);
    if (readUpToAt(content.fd, {reinterpret_cast<char*>(&trailer), sizeof trailer}, trailerAt) !=
            sizeof trailer ||
        std::string_view(trailer.magic, sizeof trailer.magic) != kMagic || trailer.kind != kCmsKind) {
        return nullptr;
    }

    const off_t size = ntohl(trailer.bigEndianSignatureSize);
    // The size comes from the file itself, so it is bounded before it sets an allocation or an
    // offset. In a file of 1000 bytes the trailer starts at 960; a signature of 200 bytes then
    // puts the end of the content at 760.
    if (size > std::min(trailerAt, kLargestSignature)) return nullptr;
    content.end = trailerAt - size;
    std::string der(size, '\0');
    if (readUpToAt(content.fd, der, content.end) != der.size()) return nullptr;

    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    Handle<CMS_ContentInfo, CMS_ContentInfo_free> signature(d2i_CMS_ContentInfo(nullptr, &cursor, size));
    // Bytes that hide behind the signature are covered by nothing.
    if (reinterpret_cast<const char*>(cursor) != der.data() + size) return nullptr;
    return signature;
}

// The read callback of the BIO in isIntact. At the end of the content `wanted` is 0, so it returns
// 0, which ends the stream before the signature. The count never exceeds `capacity`, so it fits an
// int.
int readContent(BIO* stream, char* buffer, int capacity) {
    auto& content = *static_cast<Content*>(BIO_get_data(stream));
    const auto wanted = static_cast<size_t>(std::min<off_t>(capacity, content.end - content.offset));
    const auto count = readUpToAt(content.fd, {buffer, wanted}, content.offset);
    if (!count) return -1;
    content.offset += static_cast<off_t>(*count);
    return static_cast<int>(*count);
}

// The content is streamed: it may be a disk image of many gigabytes.
bool isIntact(CMS_ContentInfo* signature, Content content) {
    const Handle<BIO_METHOD, BIO_meth_free> method(BIO_meth_new(BIO_TYPE_SOURCE_SINK, "signed content"));
    if (!method) return false;
    BIO_meth_set_read(method.get(), readContent);
    BIO_meth_set_ctrl(method.get(), [](BIO*, int, long, void*) { return 0L; });
    const Handle<BIO, BIO_free> stream(BIO_new(method.get()));
    if (!stream) return false;
    // The BIO keeps a pointer to this function's own copy of `content`, so the caller's offset
    // stays at 0.
    BIO_set_data(stream.get(), &content);
    BIO_set_init(stream.get(), 1);

    // The signer is judged by `trustedChain`; here it would be held to the rules for mail.
    constexpr unsigned kFlags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
    // The offset is compared after CMS_verify has moved it, so a file that became shorter
    // meanwhile, and ended the stream early, is refused.
    return CMS_is_detached(signature) == 1 &&
           CMS_verify(signature, nullptr, nullptr, stream.get(), nullptr, kFlags) == 1 &&
           content.offset == content.end;
}

std::string nameOf(const X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    for (const int field : {NID_commonName, NID_organizationName}) {
        // A missing field gives a negative index, for which the entry is null, and the loop goes
        // on to the organization name.
        const X509_NAME_ENTRY* entry =
            X509_NAME_get_entry(subject, X509_NAME_get_index_by_NID(subject, field, -1));
        unsigned char* text = nullptr;
        const int size = entry ? ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(entry)) : -1;
        const ScopeGuard freeText([&] { OPENSSL_free(text); });
        if (size > 0) return {text, text + size};
    }
    return {};
}

std::vector<std::string> trustedChain(CMS_ContentInfo* signature, const std::string& rootsFile) {
    const Handle<STACK_OF(X509), freeList> signers(CMS_get0_signers(signature));
    if (sk_X509_num(signers.get()) != 1) return {};
    X509* signer = sk_X509_value(signers.get(), 0);
    // A certificate that names no purposes has all the bits set.
    if (!(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN)) return {};

    // These only help to build the chain; it must still end in the roots file.
    const Handle<STACK_OF(X509), freeListAndCertificates> enclosed(CMS_get1_certs(signature));
    const Handle<X509_STORE, X509_STORE_free> roots(X509_STORE_new());
    const Handle<X509_STORE_CTX, X509_STORE_CTX_free> check(X509_STORE_CTX_new());
    if (!roots || !check || X509_STORE_load_file(roots.get(), rootsFile.c_str()) != 1 ||
        X509_STORE_CTX_init(check.get(), roots.get(), signer, enclosed.get()) != 1 ||
        X509_verify_cert(check.get()) != 1) {
        return {};
    }

    std::vector<std::string> names;
    const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(check.get());
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        // A certificate with neither name adds an empty string, so each position still matches its
        // place in the chain.
        names.push_back(nameOf(sk_X509_value(chain, i)));
    }
    return names;
}

}  // namespace

std::vector<std::string> signingAuthorities(const std::string& path) {
    const auto rootsFile = settings::signingRootsFile();
    const UniqueFd file = openRegularFile(path);
    if (!rootsFile || !file) return {};

    // The thread's error queue is shared with whatever else uses OpenSSL on it.
    ERR_set_mark();
    const ScopeGuard dropErrors([] { ERR_pop_to_mark(); });

    Content content{file.get(), 0, 0};
    const auto signature = readSignature(content);
    if (!signature || !isIntact(signature.get(), content)) return {};
    return trustedChain(signature.get(), *rootsFile);
}

}  // namespace platform
