#include "platform/addresses.h"

#include <gmock/gmock.h>

namespace platform {
namespace {

TEST(Addresses, UserInformationIsMaskedWhereverAnAddressStands) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"https://alice:secret@host/a?b=1", "https://***@host/a?b=1"},
        {"http://alice:p@ss@host:80", "http://***@host:80"},
        {"http://token@host", "http://***@host"},
        {"http://host/a@b", "http://host/a@b"},
        {"http://host?mail=a@b", "http://host?mail=a@b"},
        {"from 'http://a:b@one/x' to 'HTTP://c:d@two'.", "from 'http://***@one/x' to 'HTTP://***@two'."},
        {"<URL>ftp://a:b@host</URL>", "<URL>ftp://***@host</URL>"},
        {"no address: a@b", "no address: a@b"},
        {"", ""},
    };
    for (const auto& [text, printed] : cases) {
        EXPECT_EQ(printableAddress(text), printed) << text;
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
