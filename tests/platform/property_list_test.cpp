/*
 * Hand-assembles property lists and checks which ones parse. binaryList joins encoded objects with
 * their offset table and trailer, while longObject and nestedArrays supply objects for it, so a
 * test controls sharing, cycles and depth exactly. A refused list shows as an empty result.
 */
#include "platform/property_list.h"

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

using namespace std::string_literals;
using PropertyLists = test::ScratchRootTest;

std::string bigEndian(uint64_t value, int size) {
    std::string bytes;
    while (size-- > 0) {
        bytes += static_cast<char>(value >> 8 * size);
    }
    return bytes;
}

std::string repeated(const std::string& text, size_t count) {
    std::string all;
    while (count-- > 0) {
        all += text;
    }
    return all;
}

// The first object is the top one, and references take two bytes.
std::string binaryList(const std::vector<std::string>& objects) {
    std::string file = "bplist00";
    std::string table;
    for (const std::string& object : objects) {
        table += bigEndian(file.size(), 4);
        file += object;
    }
    // The last two bytes of 0x0402 are widths: 4 for table offsets, 2 for references. The table
    // starts where the objects end, hence file.size() at the close.
    return file + table + bigEndian(0x0402, 8) + bigEndian(objects.size(), 8) + bigEndian(0, 8) +
           bigEndian(file.size(), 8);
}

// The marker's low four bits must be F, so that the length follows as an integer object: 300
// becomes 12 00 00 01 2C.
std::string longObject(char marker, size_t length, const std::string& content) {
    return marker + "\x12"s + bigEndian(length, 4) + content;
}

// Each array holds the next one `width` times.
std::string nestedArrays(size_t depth, size_t width) {
    std::vector<std::string> objects;
    // Object 0 refers to 1, and so on. With width 2, depth 8 unfolds to 256 leaves, depth 40 to
    // 2^40 from just 41 objects.
    for (size_t next = 1; next <= depth; ++next) {
        objects.push_back(longObject('\xAF', width, repeated(bigEndian(next, 2), width)));
    }
    objects.push_back("\x09");
    return binaryList(objects);
}

TEST_F(PropertyLists, TheBinaryFormatIsReadWithItsSharedValues) {
    const std::string text(300, 'x');
    const auto list = PropertyList::parse(binaryList(
        {"\xD2\0\1\0\2\0\3\0\4"s, "\x51k", "\x51l", longObject('\x5F', text.size(), text), "\xA2\0\3\0\3"s}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->stringAt("k"), text);
    EXPECT_EQ(list->arrayAt("l").size(), 2u);
    EXPECT_TRUE(PropertyList::parse(nestedArrays(8, 2)));
}

TEST_F(PropertyLists, OneThatWouldExhaustStackOrMemoryIsRefused) {
    const std::string mebibyte(1 << 20, 'x');
    // Referred to 500 times below, this one object would unfold to 500 MiB. The list after that
    // one is an array that holds itself.
    const std::string lists[] = {
        "<plist>" + repeated("<array>", 300'000) + repeated("</array>", 300'000) + "</plist>",
        nestedArrays(60'000, 1),
        nestedArrays(40, 2),
        binaryList(
            {longObject('\xAF', 500, repeated("\0\1"s, 500)), longObject('\x4F', mebibyte.size(), mebibyte)}),
        binaryList({"\xA1\0\0"s}),
        "bplist00",
    };
    for (const std::string& list : lists) {
        EXPECT_FALSE(PropertyList::parse(list)) << &list - lists;
    }

    test::writeFile(at("sparse"), "<plist><dict/></plist>");
    // Makes a valid list 1 TiB long, nearly all of it a hole that reads as zeros.
    std::filesystem::resize_file(at("sparse"), uint64_t{1} << 40);
    EXPECT_FALSE(PropertyList::read(at("sparse")));
}

// libplist aborts the process when it hands out a key whose text holds a NUL.
TEST_F(PropertyLists, AKeyWithANulIsRefusedBeforeItIsRead) {
    const auto dictionaryWithKey = [](const std::string& key) {
        return binaryList({"\xD1\0\1\0\2"s, key, "\x51v"});
    };
    for (const std::string& key : {"\x53k\0y"s, "\x61\0\0"s, "\x62\0k\0\0"s, "\x5F\x10\x03k\0y"s}) {
        const auto list = PropertyList::parse(dictionaryWithKey(key));
        EXPECT_FALSE(list) << testing::PrintToString(key);
        if (list) list->strings();
    }

    // U+0100 is stored as 01 00. That zero byte is half of a UTF-16 unit, not a NUL, so the key is
    // taken and becomes C4 80 in UTF-8.
    const auto list = PropertyList::parse(dictionaryWithKey("\x62\0k\x01\x00"s));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->strings(), (std::map<std::string, std::string>{{"k\xC4\x80", "v"}}));
}

}  // namespace
}  // namespace platform
