// The part of CryptUtils that tells whose code signature a file carries.

#include <algorithm>

#include "platform/code_signature.h"
#include "util/crypto/crypt_utils.h"
#include "util/crypto/maker.h"
#include "util/text/string_utils.h"

namespace IXELUtils {
namespace {

std::string comparable(const std::string& names) {
    std::string text = StringUtils::ToLower(names);
    std::erase_if(text, [](char c) { return c == ',' || c == '.'; });
    return text;
}

}  // namespace

void CryptUtils::GetCANameChain(const std::string& path, std::string& chain) {
    for (const std::string& name : platform::signingAuthorities(path)) {
        if (!chain.empty()) chain += "{|}";
        chain += name;
    }
}

bool CryptUtils::GetFileDSCANameChain(const std::string& path, std::string& chain) {
    chain.clear();
    GetCANameChain(path, chain);
    return chain.empty();
}

bool CryptUtils::VerifyKelvoChainCertificate(const std::string& chain) {
    const std::string names = comparable(chain);
    return std::ranges::any_of(kCompanyNames, [&](std::string_view spelling) {
        const std::string company = comparable(std::string(spelling));
        return !company.empty() && names.find(company) != std::string::npos;
    });
}

}  // namespace IXELUtils
