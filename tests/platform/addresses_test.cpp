#include "platform/addresses.h"

#include <gmock/gmock.h>

namespace platform {
namespace {

// Wherever the transfer library would find user information, whatever it holds.
TEST(Addresses, UserInformationIsMaskedHoweverItIsSpelled) {
    const struct {
        const char* address;
        const char* printed;
    } cases[] = {
        {"https://alice:secret@host/a?b=1", "https://***@host/a?b=1"},
        {"http://alice:p@ss@host:80", "http://***@host:80"},
        {"http://token@host", "http://***@host"},
        {"http://user:S3'CRET@host/Core.zip", "http://***@host/Core.zip"},
        {"http://user:a\"b<c>d e@host", "http://***@host"},
        {"http://user:a\r\nb@host", "http://***@host"},
        {"HtTpS://user:pw@host", "HtTpS://***@host"},
        {"http:/user:pw@host/x", "http:/***@host/x"},
        {"http:///user:pw@host", "http:///***@host"},
        {"ftp://a:b@host", "ftp://***@host"},
        {"user:pw@host/x", "***@host/x"},
        {"http:user:pw@host", "***@host"},
        {"http://host/a@b", "http://host/a@b"},
        {"http://host?mail=a@b", "http://host?mail=a@b"},
        {"http://host#a@b", "http://host#a@b"},
        {"/Core.zip", "/Core.zip"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"", ""},
    };
    for (const auto& [address, printed] : cases) {
        EXPECT_EQ(printableAddress(address), printed) << address;
    }
}

TEST(Addresses, OnlyHttpAndHttpsAreFetched) {
    for (const char* fetched : {"http://host/a", "HTTPS://a:b@host:1/x?y#z"}) {
        EXPECT_EQ(unfetchableAddress(fetched), std::nullopt) << fetched;
    }
    const struct {
        const char* address;
        const char* reason;
    } refused[] = {
        {"file:///etc/passwd", "The address 'file:///etc/passwd' is neither http nor https"},
        {"ftp://a:b@host/x", "The address 'ftp://***@host/x' is neither http nor https"},
        {"/Core.zip", "The address '/Core.zip' is neither http nor https"},
        {"http://host/a\r\nX: y", "The address 'http://host/a\r\nX: y' holds a control character"},
    };
    for (const auto& [address, reason] : refused) {
        EXPECT_EQ(unfetchableAddress(address), reason) << address;
    }
}

}  // namespace
}  // namespace platform
