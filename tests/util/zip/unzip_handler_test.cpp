/*
 * The tests build archives, extract them into a scratch folder and compare the tree, the modes and
 * the attributes that come out. Ordinary archives come from minizip or the zip command, while
 * RawArchive writes malformed or unusual ones field by field. The Unzip fixture holds one handler
 * and fixed paths for the archive and the destination, so within a test a later extraction meets
 * what an earlier one left unless the test removes it. Callbacks record the steps of an extraction
 * or steer it.
 */
#include "util/zip/unzip_handler.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <zlib.h>

#include <filesystem>
#include <optional>

#include "platform/attribute_file.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/path_swap.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "tests/support/small_volume.h"

namespace {

using namespace std::string_literals;
using Action = ZLibCallbackAction;
using test::Tree;
using testing::ElementsAre;

// For an entry with this mode, the data is the target of the link.
constexpr mode_t kLink = S_IFLNK | 0777;

struct Entry {
    std::string name;
    std::string data = {};
    // Goes into the upper half of the external attributes; 0 leaves them empty, so the archive
    // then gives no mode.
    mode_t mode = 0;
    int method = 0;  // stored
};

std::string bigEndian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// An attribute file that holds "colour" = "red".
std::string attributeFile() {
    // The offsets must fit the layout. This part ends at 24 + 2 + 12 + 12 = 50, where the display
    // information starts; its 93 bytes reach to 143, the offset given for the empty resource fork.
    const std::string header = bigEndian(0x00051607) + bigEndian(0x00020000) + std::string(16, ' ') +
                               "\0\2"s + bigEndian(9) + bigEndian(50) +
                               bigEndian(93) +                                // display information
                               bigEndian(2) + bigEndian(143) + bigEndian(0);  // no resource fork
    // The table starts at 50 + 34 = 84 and takes 34 + 22 = 56 bytes, so the value begins at 140
    // and its three letters end at 143. A longer name or value would need all these numbers
    // changed.
    const std::string table =
        "ATTR" + std::string(30, '\0') + "\0\1"s + bigEndian(140) + bigEndian(3) + "\0\0\7colour\0\0\0"s;
    return header + std::string(34, '\0') + table + "red";
}

// Little-endian, as every number in an archive.
std::string le(uint64_t value, int bytes) {
    std::string field;
    for (int i = 0; i < bytes; ++i) {
        // The lowest byte comes first: le(45, 2) gives 2D 00. Higher bytes that do not fit the
        // field are dropped.
        field += char(value >> (8 * i));
    }
    return field;
}

struct RawOptions {
    bool withDescriptor = false;  // sizes and CRC after the data, with a signature
    bool inZip64Field = false;    // sizes and offset
    // Sets the flag alone, so that a reader which ignores it would find readable data.
    bool encrypted = false;       // marked so, though the data is plain
    uint32_t mode = 0100644;
};

uint32_t crcOf(std::string_view data) {
    return crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
}

// An archive of stored entries, written field by field so that a case can bend any rule of the format.
struct RawArchive {
    void add(const std::string& name, const std::string& data, RawOptions options = {}) {
        const uint32_t crc = crcOf(data);
        // Taken before anything is appended: the header starts where the entries so far end.
        const uint64_t offset = entries.size();
        // With a descriptor, the header holds zeros for the CRC and both sizes, and the real
        // values follow the data.
        const uint32_t known = options.withDescriptor ? 0 : crc;
        // All bits set in a size field means that the true value is in the extra field with the id
        // 1. Here that field holds two sizes, 16 bytes; in the directory the offset joins them,
        // which makes 24.
        const std::string size = options.inZip64Field ? le(UINT32_MAX, 4) : le(data.size(), 4);
        const std::string extra =
            options.inZip64Field ? le(1, 2) + le(16, 2) + le(data.size(), 8) + le(data.size(), 8) : "";
        // The six zero bytes are the method, the time and the date, so the method is 0, stored.
        // Without its name, a header is 30 bytes long, a number that the patches in the tests
        // count on.
        entries += "PK\3\4" + le(options.inZip64Field ? 45 : 20, 2) + flags(options) + le(0, 6) +
                   le(known, 4) + (options.withDescriptor ? le(0, 8) : size + size) + le(name.size(), 2) +
                   le(extra.size(), 2) + name + extra + data;
        if (options.withDescriptor) {
            entries += "PK\7\10" + le(crc, 4) + le(data.size(), 4) + le(data.size(), 4);
        }
        record(name, offset, crc, data.size(), options);
    }

    // The directory's record of an entry, wherever its header lies.
    void record(const std::string& name, uint64_t offset, uint32_t crc, uint64_t size,
                RawOptions options = {}) {
        const std::string extra =
            options.inZip64Field ? le(1, 2) + le(24, 2) + le(size, 8) + le(size, 8) + le(offset, 8) : "";
        const auto field = [&](uint64_t value) { return le(options.inZip64Field ? UINT32_MAX : value, 4); };
        // The upper byte of 0x31e names Unix as the system, which gives the mode in the upper half
        // of the external attributes its meaning. The fixed part is 46 bytes long.
        directory += "PK\1\2" + le(0x31e, 2) + le(options.inZip64Field ? 45 : 20, 2) + flags(options) +
                     le(0, 6) + le(crc, 4) + field(size) + field(size) + le(name.size(), 2) +
                     le(extra.size(), 2) + le(0, 6) + le(options.mode << 16, 4) + field(offset) + name +
                     extra;
        ++count;
    }

    // With Zip64 end records before the ordinary one.
    std::string bytes(bool zip64 = false) const {
        // Where the directory ends, and so where the Zip64 end record begins if there is one. The
        // locator points to it.
        const uint64_t end = entries.size() + directory.size();
        std::string tail;
        if (zip64) {
            // The record is 56 bytes long, but its size field does not count the signature and
            // itself: 56 - 12 = 44.
            tail = "PK\6\6" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 8) + le(count, 8) + le(count, 8) +
                   le(directory.size(), 8) + le(entries.size(), 8);
            tail += "PK\6\7" + le(0, 4) + le(end, 8) + le(1, 4);
        }
        // The ordinary end record keeps the real counts, sizes and offset even when Zip64 records
        // precede it.
        return entries + directory + tail + "PK\5\6" + le(0, 4) + le(count, 2) + le(count, 2) +
               le(directory.size(), 4) + le(entries.size(), 4) + le(0, 2);
    }

    static std::string flags(RawOptions options) {
        // Bit 3 announces a data descriptor and bit 0 encryption.
        return le((options.withDescriptor ? 8 : 0) | (options.encrypted ? 1 : 0), 2);
    }

    // Gives the last record a comment.
    void comment(const std::string& text) {
        // The length of the comment is at byte 32 of a record, and its text follows the name and
        // the extra field. Appending therefore works for the last record alone.
        directory.replace(directory.rfind("PK\1\2") + 32, 2, le(text.size(), 2));
        directory += text;
    }

    std::string entries;
    std::string directory;
    uint64_t count = 0;
};

// One stored entry "test.txt" with Zip64 end records, byte for byte as Python's zipfile tests build it: the
// locator gives `zip64EndOffset` for the Zip64 end record, which stands where the directory ends, at 108.
std::string zip64ShapeOfPythonsTests(uint64_t zip64EndOffset) {
    const std::string name = "test.txt";
    const std::string sizes = le(8, 4) + le(8, 4);
    // A Zip64 field without content, since the ordinary fields already hold the values.
    const std::string emptyZip64Field = le(1, 2) + le(0, 2);
    // The header, name, extra field and data take 30 + 8 + 4 + 8 = 50 bytes and the record 46 + 8
    // + 4 = 58, hence 108 for the end of the directory.
    const std::string header = "PK\3\4" + le(20, 2) + le(0, 4) + le(0x210000, 4) + le(crcOf("test1234"), 4) +
                               sizes + le(name.size(), 2) + le(4, 2) + name + emptyZip64Field + "test1234";
    const std::string record = "PK\1\2" + le(0x32d, 2) + le(45, 2) + le(0, 4) + le(0x210000, 4) +
                               le(crcOf("test1234"), 4) + sizes + le(name.size(), 2) + le(4, 2) + le(0, 6) +
                               le(0x01800000, 4) + le(0, 4) + name + emptyZip64Field;
    const std::string zip64End = "PK\6\6" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 8) + le(1, 8) +
                                 le(1, 8) + le(record.size(), 8) + le(header.size(), 8);
    const std::string locator = "PK\6\7" + le(0, 4) + le(zip64EndOffset, 8) + le(1, 4);
    const std::string end =
        "PK\5\6" + le(0, 4) + le(1, 2) + le(1, 2) + le(record.size(), 4) + le(header.size(), 4) + le(0, 2);
    return header + record + zip64End + locator + end;
}

class Unzip : public test::ScratchRootTest {
protected:
    // Stored without compression unless an entry asks for it, so that tests can find the bytes to damage.
    void pack(const std::vector<Entry>& entries) {
        // Creates the archive anew, so a test can pack several times without keeping earlier
        // entries or damage.
        zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
        for (const Entry& entry : entries) {
            zip_fileinfo info{};
            info.external_fa = entry.mode << 16;
            zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                                Z_DEFAULT_COMPRESSION);
            zipWriteInFileInZip(zip, entry.data.data(), entry.data.size());
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
    }

    // Marks the last entry, in its header and in the archive's directory, as compressed by a method that
    // nothing here reads.
    void giveLastAnUnknownMethod() {
        std::string content = test::readFile(archive);
        // The method is at byte 8 of a header and at byte 10 of a directory record. Both are
        // changed, so that the two still agree and the method itself is the obstacle.
        for (const auto& [mark, methodOffset] : {std::pair{"PK\3\4"s, 8}, std::pair{"PK\1\2"s, 10}}) {
            content.replace(content.rfind(mark) + methodOffset, 2, "\x0e\0"s);
        }
        test::writeFile(archive, content);
    }

    void damageLast(const std::string& bytes) {
        std::string content = test::readFile(archive);
        // Flips the lowest bit of the first byte at the last place where `bytes` occurs. The data
        // must be stored for this to find it; otherwise at() throws.
        content.at(content.rfind(bytes)) ^= 1;
        test::writeFile(archive, content);
    }

    bool extract() { return handler.unzip(archive.c_str(), out.c_str()); }

    // The handler takes a plain callback with a user pointer, so the fixture stores the function
    // and passes itself as that pointer. Tests mostly capture locals by reference and must replace
    // the function before extracting once those are gone.
    void answerWith(std::function<Action(const ZLibCBData&)> function) {
        answer_ = std::move(function);
        handler.setCallback(
            [](ZLibCBData* event) { return static_cast<Unzip*>(event->userData)->answer_(*event); }, this);
    }

    const std::string archive = at("pkg.zip");
    const std::string out = at("out");
    UnzipHandler handler;

private:
    std::function<Action(const ZLibCBData&)> answer_;
};

TEST_F(Unzip, ARealTreeComesOutAsUnzipMakesItAlsoASecondTime) {
    test::writeFile(at("tree/bin/tool"), test::randomBytes(200'000), 04755);
    test::writeFile(at("tree/Grüße/日本語.txt"), std::string(100'000, 'x'), 0640);
    test::writeFile(at("tree/closed/empty"), "", 0444);
    // "closed" loses its write permission after its file is made. An extraction has to fill the
    // folder before it sets that mode, and the second round meets the folder already closed.
    test::shell(
        "cd " + at("tree") +
        " && ln -s bin/tool link && ln -s /nowhere bin/dangling && mkdir -m 700 bare &&" +
        " chmod 555 closed && zip -qry ../pkg.zip . && LC_ALL=C.UTF-8 unzip -qK ../pkg.zip -d ../expected");
    const auto modes = [](const std::string& folder) {
        return test::shell("find " + folder + " -mindepth 1 -printf '%P %m\\n' | sort");
    };
    // Both values must give the modes recorded in the archive. The second round extracts over the
    // result of the first, so existing files, links and folders have to be replaced or reused.
    for (const unsigned long mode : {ULONG_MAX, 0xFFFFFFFFUL}) {
        ASSERT_TRUE(handler.unzip(archive.c_str(), out.c_str(), false, mode));
        EXPECT_TRUE(test::treeOf(out) == test::treeOf(at("expected")));
        EXPECT_EQ(modes(out), modes(at("expected")));
    }
    // The files hold 200,000 + 100,000 bytes, and the targets "bin/tool" and "/nowhere" add 8
    // each.
    EXPECT_EQ(UnzipHandler::GetUnzipSize(archive.c_str()), 300'016u);
}

TEST_F(Unzip, NothingIsWrittenOutsideTheDestination) {
    test::writeFile(at("outside/sub/file"), "mine");
    const Tree before = test::treeOf(at("outside"));
    // The last name stands for the attributes of an item called "..", which would lead out of the
    // folder only after the prefix is removed.
    for (const char* name : {"../outside/x", "a/../../outside/x", "..\\outside\\x", "__MACOSX/._.."}) {
        pack({{name, attributeFile()}});
        EXPECT_FALSE(extract()) << name;
    }

    pack({{"through", at("outside"), kLink}, {"through/x", "data"}});
    EXPECT_FALSE(extract());
    // A leading slash is no failure: the entry lands below the destination.
    pack({{"/absolute", "data"}});
    EXPECT_TRUE(extract());
    EXPECT_EQ(test::readFile(out + "/absolute"), "data");

    // Links that an earlier archive left are not followed either, and a hard link is not written through.
    pack({{"folder", at("outside"), kLink}, {"file", at("outside/sub/file"), kLink}});
    ASSERT_TRUE(extract());
    // "hard" and the outside file are now one inode, so writing into it in place would change
    // "mine". The entry has to become a new file under that name.
    ASSERT_EQ(link(at("outside/sub/file").c_str(), (out + "/hard").c_str()), 0);
    // The entry below "folder" makes the run fail, because "folder" is a link. The two files
    // before it are still written, in place of what was there.
    pack({{"file", "data"}, {"hard", "data"}, {"folder/sub/x", "data"}});
    EXPECT_FALSE(extract());
    EXPECT_EQ(test::treeOf(at("outside")), before);
    EXPECT_EQ(test::readFile(out + "/hard"), "data");
}

// Whoever may rename the destination's path, or a folder above it, cannot steer a single entry elsewhere.
TEST_F(Unzip, AnOpenFolderGetsTheEntriesWhateverIsRenamedIntoItsPath) {
    pack({{"__MACOSX/a/._f", attributeFile()},
          {"a/f", "data"},
          {"a/b/"},
          {"a/b/g", "more", 0600},
          {"a/l", "f", kLink}});
    ASSERT_TRUE(extract());
    // An undisturbed run supplies the tree that must also result under the renames.
    const Tree expected = test::treeOf(out);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    // A folder "a" in the decoy gives entries such as "a/f" a place to land if they were led there
    // by path.
    std::filesystem::create_directories(at("decoy/a"));

    // The descriptor refers to the folder itself, whatever its path names later, so it must be
    // opened before the renames start.
    const platform::UniqueFd folder(open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    int failed = 0;
    const int rounds = test::raceAgainstSwaps(
        out, at("decoy"),
        [&] {
            // Counts the failed runs, since a round that finds another folder at the path must
            // still succeed.
            failed += !handler.unzipInto(archive.c_str(), folder.get(), out);
            return true;
        },
        200);
    EXPECT_EQ(failed, 0) << rounds;
    EXPECT_EQ(test::treeOf(at("decoy")), (Tree{{"a", "<folder>"}}));
    EXPECT_EQ(test::treeOf(out), expected);
    EXPECT_EQ(test::modeOf(out + "/a/b/g"), 0600u);

    char colour[8] = "";
    // Some file systems have no user attributes. The test then ends here, with the tree and the
    // mode already checked.
    if (getxattr((out + "/a/f").c_str(), "user.colour", colour, sizeof colour) < 0 && errno == ENOTSUP)
        return;
    EXPECT_STREQ(colour, "red");
}

TEST_F(Unzip, FoldersKeepTheirModesWithTheStickyBit) {
    // Under the usual umask of 022, creating "shared" alone would leave 01755. The full mode shows
    // that it is set explicitly, and writing "shared/f" does not disturb it.
    pack({{"shared/", "", S_IFDIR | 01777}, {"shared/f", "data"}, {"closed/", "", S_IFDIR | 0750}});
    ASSERT_TRUE(extract());
    EXPECT_EQ(test::modeOf(out + "/shared") & 07777, 01777u);
    EXPECT_EQ(test::modeOf(out + "/closed") & 07777, 0750u);
}

TEST_F(Unzip, DamageIsAFailure) {
    const std::vector<Entry> entries{{"a", "file data"}, {"l", "link target", kLink}, {"z", "last"}};
    // Flips a bit in a file's data, in a link's target and in the signature of the last directory
    // record. Each round packs again, so it has a single fault.
    for (const char* bytes : {"file data", "link target", "PK\1\2"}) {
        pack(entries);
        damageLast(bytes);
        EXPECT_FALSE(extract()) << bytes;
    }

    std::string longName;
    // Adds seven characters at a time and stops at 147 * 7 = 1029. Each folder name is short, so
    // what makes this unusable is the length of the whole path.
    while (longName.size() <= 1024) {
        longName += "folder/";
    }
    for (const auto& unusable :
         std::vector<std::vector<Entry>>{{{longName + "file"}},
                                         {{"no target", "", kLink}},
                                         {{"__MACOSX/._a", attributeFile().substr(0, 130)}}}) {
        pack(unusable);
        EXPECT_FALSE(extract());
    }
}

TEST_F(Unzip, ArchivesAreReadAsCarefulReadersReadThem) {
    // Puts 17 bytes before the archive, so each offset recorded in it is 17 too small and must be
    // corrected by the reader.
    const std::string prefix = "#!/bin/sh\nexit 1\n";
    const auto archiveOf = [](const std::vector<std::pair<std::string, std::string>>& files,
                              RawOptions options = {}) {
        RawArchive archive;
        for (const auto& [name, data] : files) {
            archive.add(name, data, options);
        }
        return archive;
    };
    const auto patched = [](std::string bytes, const std::string& mark, size_t offset,
                            const std::string& field) {
        // Overwrites a field at an offset from the last occurrence of a signature. The length
        // stays the same, so nothing behind it moves.
        return bytes.replace(bytes.rfind(mark) + offset, field.size(), field);
    };
    const RawArchive plain = archiveOf({{"a", "first"}, {"d/b", "second"}});
    const RawArchive described = archiveOf({{"a", "first"}, {"d/b", "second"}}, {.withDescriptor = true});
    const RawArchive large = archiveOf({{"a", "first"}, {"d/b", "second"}}, {.inZip64Field = true});
    const Tree both{{"a", "first"}, {"d", "<folder>"}, {"d/b", "second"}};

    RawArchive shared = archiveOf({{"a", "first"}});
    // The record for "b" points to offset 0, the header of "a", with a fitting CRC and size.
    shared.record("b", 0, crcOf("first"), 5);
    RawArchive misnamed = archiveOf({{"a", "first"}, {"c", "third"}});
    // The directory ends with the name of its last record, so this turns "c" into "b" there while
    // the header still says "c".
    misnamed.directory.back() = 'b';
    // The first entry's data, as its header and its record both give it, runs on over the second entry.
    RawArchive overrun = archiveOf({{"a", "first"}, {"c", "third"}});
    // The data of "a" begins at 30 + 1 = 31. From there to the end are its 5 bytes and the whole
    // second entry of 36, together 41.
    const std::string covered = overrun.entries.substr(31);
    for (const auto& [bytes, at] : {std::pair{&overrun.entries, 14}, {&overrun.directory, 16}}) {
        // The CRC and the two sizes are adjacent, at byte 14 of a header and byte 16 of a record.
        // The CRC fits the longer data, so the overlap is the one thing left to detect.
        bytes->replace(at, 12, le(crcOf(covered), 4) + le(covered.size(), 4) + le(covered.size(), 4));
    }
    std::string badDescriptor = described.bytes();
    // The CRC follows the four bytes of the signature; the header and the directory are left as
    // they were.
    badDescriptor[badDescriptor.find("PK\7\10") + 4] ^= 1;
    const std::string endRecord = plain.bytes().substr(plain.entries.size() + plain.directory.size());
    // The first name is not valid UTF-8 and has to be converted, which makes it "über". The second
    // is valid UTF-8 already and must stay as it is, although neither has the flag.
    const RawArchive unmarked = archiveOf({{"\x81"s + "ber", "1"}, {"Grüße", "2"}});
    // Zip64 end records of an empty archive, where the data of "a" begins.
    const std::string decoy = "PK\6\6" + le(44, 8) + le(45, 2) + le(45, 2) + std::string(40, '\0') +
                              "PK\6\7" + le(0, 4) + le(31, 8) + le(1, 4);

    // A name's entries in this order, a link where the data begins with "->".
    const auto named = [](const std::vector<std::pair<std::string, std::string>>& entries) {
        RawArchive archive;
        for (const auto& [name, data] : entries) {
            const bool isLink = data.starts_with("->");
            archive.add(name, isLink ? data.substr(2) : data, {.mode = isLink ? kLink : 0100644});
        }
        return archive.bytes();
    };
    RawArchive lastComment = archiveOf({{"a", "first"}, {"d/b", "second"}});
    // The comment has 4 + 16 = 20 bytes, the size of a locator, and ends right before the end
    // record, where a locator would stand. Its disk count is 0, and it is taken as mere text.
    lastComment.comment("PK\6\7" + std::string(16, '\0'));
    // 1000 lies beyond the end of the small archives that use it, so no record can be there. With
    // a disk count of 1 it is treated as a real locator, even inside a comment.
    const std::string farLocator = "PK\6\7" + le(0, 4) + le(1000, 8) + le(1, 4);
    RawArchive locatorInComment = archiveOf({{"a", "first"}, {"d/b", "second"}});
    locatorInComment.comment(farLocator);

    // Without a tree, the extraction must fail; an empty tree means success with nothing written.
    // The patched offsets are byte 28 of a record for the length of the name, byte 4 of a Zip64
    // end record for its size and byte 12 of the end record for the size of the directory.
    const std::vector<std::tuple<std::string, std::string, std::optional<Tree>>> cases = {
        {"plain", plain.bytes(), both},
        {"data descriptors", described.bytes(), both},
        {"Zip64 fields and end records", large.bytes(true), both},
        {"two records of one header", shared.bytes(), std::nullopt},
        {"a header that names another entry", misnamed.bytes(), std::nullopt},
        {"data that runs over the next entry", overrun.bytes(), std::nullopt},
        {"a data descriptor with a wrong CRC", badDescriptor, std::nullopt},
        {"a record that runs past the directory", patched(plain.bytes(), "PK\1\2", 28, le(UINT16_MAX, 2)),
         std::nullopt},
        {"an end record cut one byte short", plain.bytes().substr(0, plain.bytes().size() - 1), std::nullopt},
        {"a Zip64 end record of size 0", patched(large.bytes(true), "PK\6\6", 4, le(0, 8)), std::nullopt},
        {"a Zip64 end record of a wrong size", patched(large.bytes(true), "PK\6\6", 4, le(52, 8)),
         std::nullopt},
        {"Zip64 entries behind a prefix", prefix + large.bytes(), both},
        {"Zip64 entries and end records behind a prefix", prefix + large.bytes(true), both},
        {"a directory larger than its size field",
         patched(plain.bytes(), "PK\5\6", 12, le(plain.directory.size() - 10, 4)), both},
        {"a stray PK67 before the end record", plain.entries + plain.directory + "PK\6\7" + endRecord, both},
        {"no entries", RawArchive().bytes(), Tree{}},
        {"names without the UTF-8 flag", unmarked.bytes(), Tree{{"über", "1"}, {"Grüße", "2"}}},
        {"Zip64 end records in an entry's data", archiveOf({{"a", decoy}}).bytes(), Tree{{"a", decoy}}},
        {"a link after a link", named({{"l", "->first"}, {"l", "->second"}}), Tree{{"l", "-> second"}}},
        {"a link after a file", named({{"l", "data"}, {"l", "->target"}}), Tree{{"l", "-> target"}}},
        {"a file after a link", named({{"l", "->target"}, {"l", "data"}}), Tree{{"l", "data"}}},
        {"a file below a link", named({{"l", "->target"}, {"l/f", "data"}}), std::nullopt},
        {"a folder in a link's place", named({{"l", "->target"}, {"l/", ""}}), std::nullopt},
        {"a link in a folder's place", named({{"l/f", "data"}, {"l", "->target"}}), std::nullopt},
        {"a stored entry marked encrypted", archiveOf({{"a", "first"}}, {.encrypted = true}).bytes(),
         std::nullopt},
        {"a Zip64 entry marked encrypted",
         archiveOf({{"a", "first"}}, {.inZip64Field = true, .encrypted = true}).bytes(true), std::nullopt},
        {"a comment that ends like a Zip64 locator of no disks", lastComment.bytes(), both},
        {"a Zip64 locator that points where no Zip64 end record is",
         plain.entries + plain.directory + farLocator + endRecord, std::nullopt},
        {"a Zip64 locator in a comment that points where no Zip64 end record is", locatorInComment.bytes(),
         std::nullopt},
        {"the Zip64 shape of Python's tests", zip64ShapeOfPythonsTests(108), Tree{{"test.txt", "test1234"}}},
        {"the Zip64 shape of Python's tests with its locator at 1000", zip64ShapeOfPythonsTests(1000),
         std::nullopt},
        {"a Zip64 locator that points before its record, behind a prefix",
         prefix + zip64ShapeOfPythonsTests(100), std::nullopt},
        {"an end record alone with a directory of 1 byte",
         patched(RawArchive().bytes(), "PK\5\6", 12, le(1, 4)), std::nullopt},
        {"a name that ends in \".\"", named({{"a/.", "data"}}), std::nullopt},
        {"a file in a folder's place", named({{"a/", ""}, {"a", "data"}}), std::nullopt},
        {"a folder in a file's place", named({{"a", "data"}, {"a/b", "data"}}), std::nullopt},
        {"an end record alone with a directory of 4 GiB",
         patched(RawArchive().bytes(), "PK\5\6", 12, le(UINT32_MAX, 4)), std::nullopt},
    };
    // What the archive itself causes is no passing obstacle: it fails at the first attempt.
    const auto retries = [](const test::LogCapture& log) {
        return std::ranges::count_if(log.lines(),
                                     [](const std::string& line) { return line.starts_with("10 "); });
    };
    for (const auto& [shape, bytes, extracted] : cases) {
        test::writeFile(archive, bytes);
        // Each shape starts without a destination, so a tree cannot owe anything to the case
        // before.
        std::filesystem::remove_all(out);
        test::LogCapture log;
        handler.setLogger(&log);
        const bool extracts = extract();
        // The log ends with this round while the handler lives on, so it must be detached first.
        handler.setLogger(nullptr);
        EXPECT_EQ(extracts, extracted.has_value()) << shape;
        // The fault lies in the archive, so no system error may be reported.
        EXPECT_EQ(handler.systemError(), 0) << shape;
        EXPECT_EQ(retries(log), 0) << shape;
        if (extracts && extracted) {
            EXPECT_EQ(test::treeOf(out), *extracted) << shape;
        }
    }
}

TEST_F(Unzip, NamesWithoutTheUtf8FlagAreFoundByTheirUtf8Form) {
    RawArchive unmarked;
    // The name has no UTF-8 flag and holds the byte 81, which reads as "ü". Searches use the
    // converted form.
    unmarked.add("docs/\x81"s + "ber.txt", "1");
    test::writeFile(archive, unmarked.bytes());
    ASSERT_TRUE(handler.openZip(archive.c_str()));
    UZ_FileInfo info;
    // With false the whole path has to match, with true the last part is enough; both ignore case.
    EXPECT_TRUE(handler.gotoFile("DOCS/über.txt", false) && handler.getFileInfo(info));
    EXPECT_EQ(info.fileName, "docs/über.txt");
    EXPECT_TRUE(handler.gotoFile("über.TXT", true));
    EXPECT_TRUE(handler.gotoFirstFile("txt"));
}

TEST_F(Unzip, ADirectoryThatCountsTooFewEntriesIsAFailure) {
    pack({{"a", "1"}, {"b", "2"}});
    std::string content = test::readFile(archive);
    // Bytes 8 to 11 of the end record hold the count for this disk and the total. Both now say 1
    // although the directory holds two records, so trusting them would silently lose "b".
    content.replace(content.rfind("PK\5\6") + 8, 4, "\1\0\1\0"s);
    test::writeFile(archive, content);
    EXPECT_FALSE(extract());
}

TEST_F(Unzip, APipeIsNeverWaitedFor) {
    // A blocking open of a pipe would wait for a writer that does not exist, and the test would
    // hang.
    ASSERT_EQ(mkfifo(archive.c_str(), 0644), 0);
    EXPECT_FALSE(extract());
}

TEST_F(Unzip, EntriesInTheFormatForFourGibibytesAndMoreAreReadAndChecked) {
    test::writeFile(at("tree/deflated"), test::randomBytes(100'000) + std::string(500'000, 'x'));
    // zip stores files with this suffix instead of compressing them, so the bytes can be found and
    // damaged below.
    test::writeFile(at("tree/stored.zip"), "stored data");
    // -fz forces the Zip64 format however small the files are.
    test::shell("cd " + at("tree") + " && zip -qr -fz ../pkg.zip .");
    ASSERT_TRUE(extract());
    EXPECT_TRUE(test::treeOf(out) == test::treeOf(at("tree")));
    // 100,000 + 500,000 bytes and the 11 of "stored data".
    EXPECT_EQ(UnzipHandler::GetUnzipSize(archive.c_str()), 600'011u);

    damageLast("stored data");
    EXPECT_FALSE(extract());
}

TEST_F(Unzip, AFullDiskIsAFailure) {
    const test::SmallVolume volume(out, 64 * 1024);
    // Mounting may not be permitted where the tests run; the case is then skipped.
    if (!volume) GTEST_SKIP() << "cannot mount";
    // One KiB more than the whole volume holds.
    pack({{"big", test::randomBytes(65 * 1024)}});
    EXPECT_FALSE(extract());
}

// Files are written side by side, but the entries of one name in their order: the last one's content stays,
// however long the earlier ones take.
TEST_F(Unzip, OfEntriesThatRaceForOneNameTheLastWins) {
    const std::string slow = test::randomBytes(3 << 20);
    std::vector<Entry> fillers;
    for (int i = 0; i < 40; ++i) {
        fillers.push_back({"filler/" + std::to_string(i), test::randomBytes(1000, i), 0, Z_DEFLATED});
    }
    const auto around = [&](std::vector<Entry> entries) {
        // Puts 40 small files behind the first entry, so that the large one may still be in
        // progress when the last entry with its name is reached.
        entries.insert(entries.begin() + 1, fillers.begin(), fillers.end());
        return entries;
    };
    const struct {
        const char* name;
        std::vector<Entry> entries;
        bool dropFolders;
    } cases[] = {
        {"a large file, then a small one", around({{"same", slow, 0, Z_DEFLATED}, {"same", "last"}}), false},
        {"a large file, then an empty one", around({{"same", slow}, {"same", ""}}), false},
        {"two folders' files, flattened", around({{"a/same", slow, 0, Z_DEFLATED}, {"b/same", "last"}}),
         true},
    };
    for (const auto& [name, entries, dropFolders] : cases) {
        pack(entries);
        std::filesystem::remove_all(out);
        // With the third argument true, "a/same" and "b/same" both become "same". They compete for
        // one name although their paths in the archive differ.
        ASSERT_TRUE(handler.unzip(archive.c_str(), out.c_str(), dropFolders)) << name;
        EXPECT_EQ(test::readFile(out + "/same"), entries.back().data) << name;
    }
}

// The first failure of a worker ends the extraction as that failure, and the entries after it are not
// written.
TEST_F(Unzip, AFaultThatAWorkerMeetsEndsTheExtractionAsItself) {
    const test::SmallVolume volume(out, 2 << 20);
    if (!volume) GTEST_SKIP() << "cannot mount";
    std::vector<Entry> entries;
    for (int i = 0; i < 1000; ++i) {
        // 1000 files of 8 KiB need about four times the 2 MiB of the volume. Entry 40 comes after
        // 320 KiB, so in the second case the damage is met long before the space runs out.
        entries.push_back({"files/" + std::to_string(i), test::randomBytes(8 << 10, i)});
    }
    const struct {
        const char* name;
        std::string damaged;  // the bytes in which a bit is flipped
        int error;
    } cases[] = {
        {"a full disk", "", ENOSPC},
        {"a damaged entry", entries[40].data, 0},
    };
    for (const auto& [name, damaged, error] : cases) {
        // Frees what the full disk left behind; otherwise the second case could fail for lack of
        // space too.
        std::filesystem::remove_all(out + "/files");
        pack(entries);
        if (!damaged.empty()) damageLast(damaged);
        EXPECT_FALSE(extract()) << name;
        // Damage is reported as 0 because no system call failed.
        EXPECT_EQ(handler.systemError(), error) << name;
        EXPECT_FALSE(test::exists(out + "/files/999")) << name;
    }
}

TEST_F(Unzip, TheCallbackSeesEveryStepAndMaySkipAFile) {
    // 65,537 is one byte more than the step of 65,536 in which written data is reported, so "a"
    // gives two data events.
    pack({{"l", "a", kLink}, {"d\\"}, {"d/skipped", "x"}, {"a", std::string(65'537, 'x')}});
    std::vector<std::string> events;
    answerWith([&](const ZLibCBData& event) {
        // Data events have no entry name, so they are recorded by their number of bytes.
        const std::string subject = event.entryName ? event.entryName : std::to_string(event.bytesWritten);
        events.push_back(std::to_string(int(event.eventCode)) + " " + subject +
                         (event.isDirectory ? " folder" : ""));
        return subject == "d/skipped" ? Action::Skip : Action::Continue;
    });
    EXPECT_TRUE(extract());
    // The link is packed first but finished last, "d\" is reported as the folder "d/", and the
    // skipped file has no event for being done.
    EXPECT_THAT(events, ElementsAre("3 d/ folder", "1 d/skipped", "1 a", "2 65536", "2 1", "3 a", "3 l"));
    EXPECT_FALSE(test::exists(out + "/d/skipped"));
}

TEST_F(Unzip, AnEntryWhoseDataCannotBeOpenedIsNeverDone) {
    test::writeFile(at("tree/a"), "first");
    test::writeFile(at("tree/b"), "second");
    for (const char* zipOptions : {"", "-fz"}) {
        // The old archive is removed first, because zip would otherwise update it. -0 stores the
        // data, and -fz repeats the case in the Zip64 format.
        test::shell("rm -f " + archive + " && cd " + at("tree") + " && zip -q -0 " + zipOptions +
                    " ../pkg.zip a b");
        giveLastAnUnknownMethod();
        std::vector<std::string> events;
        answerWith([&](const ZLibCBData& event) {
            if (event.entryName)
                events.push_back(std::to_string(int(event.eventCode)) + " " + event.entryName);
            return Action::Continue;
        });
        EXPECT_FALSE(extract()) << zipOptions;
        // "b" is announced, but after the failure to open its data no event may call it done.
        EXPECT_THAT(events, ElementsAre("1 a", "3 a", "1 b")) << zipOptions;
    }
}

TEST_F(Unzip, AStopIsAFailureAtEveryStep) {
    pack({{"a", "x"}, {"l", "a", kLink}, {"m", "a", kLink}});
    for (const ZLibEvent step : {ZLibEvent::FileStarting, ZLibEvent::DataWritten, ZLibEvent::EntryDone}) {
        answerWith([&](const ZLibCBData& event) {
            return event.eventCode == step ? Action::Stop : Action::Continue;
        });
        EXPECT_FALSE(extract());
        // "m" is the last link, and links are made after the files, so it must be missing
        // whichever step stops the run.
        EXPECT_FALSE(test::exists(out + "/m"));
    }
}

TEST_F(Unzip, AttributeFilesFoldIntoTheirItemsWithoutTakingTheirPlace) {
    const std::string attributes = attributeFile();
    // The attribute files precede their items and must wait for them. The folder "d" has no entry
    // of its own and comes into being through "d/inner".
    pack({{"__MACOSX/"},
          {"__MACOSX/stray", "x"},
          {"__MACOSX/._f", attributes},
          {"__MACOSX/._l", attributes},
          {"__MACOSX/._d", attributes},
          {"f", "data"},
          {"l", "f", kLink},
          {"d/inner", "more"}});
    ASSERT_TRUE(extract());
    EXPECT_EQ(
        test::treeOf(out),
        (Tree{
            {"__MACOSX", "<folder>"}, {"f", "data"}, {"l", "-> f"}, {"d", "<folder>"}, {"d/inner", "more"}}));
    EXPECT_EQ(test::treeOf(at("tmp")), Tree{});

    char colour[8] = "";
    if (getxattr((out + "/f").c_str(), "user.colour", colour, sizeof colour) < 0 && errno == ENOTSUP) return;
    EXPECT_STREQ(colour, "red");
    // With a size of 0 the call returns the length of the value, 3 for "red".
    EXPECT_EQ(getxattr((out + "/d").c_str(), "user.colour", nullptr, 0), 3);
}

TEST_F(Unzip, AttributesOfAFailedRunDoNotBlockTheirItemsInTheNext) {
    const std::string attributes = attributeFile();
    pack({{"__MACOSX/._l", attributes}, {"__MACOSX/._none", attributes}, {"f", "data"}, {"l", "f", kLink}});
    answerWith([](const ZLibCBData& event) {
        return event.eventCode == ZLibEvent::FileStarting ? Action::Stop : Action::Continue;
    });
    // The stop comes at "f", after both attribute files have been read and before either item
    // exists.
    ASSERT_FALSE(extract());

    answerWith([](const ZLibCBData&) { return Action::Continue; });
    EXPECT_TRUE(extract());
    // The link takes its place despite the earlier run. "none" has no entry of its own and becomes
    // an empty file.
    EXPECT_EQ(test::treeOf(out), (Tree{{"f", "data"}, {"l", "-> f"}, {"none", ""}}));
}

TEST_F(Unzip, AttributeFilesAreHeldInMemoryOnlyUpToTheirNaturalSize) {
    constexpr size_t kLargest = platform::kLargestAttributeFile;
    // Valid, whatever the size.
    const auto attributes = [](const std::string& name, size_t size) {
        std::string bytes = attributeFile();
        // The zeros are appended behind the value, so no offset changes, and deflating keeps the
        // archive small.
        bytes.resize(size, '\0');
        return Entry{"__MACOSX/._" + name, bytes, 0, Z_DEFLATED};
    };
    // The largest size passes and one byte more fails. Four files of the largest size, each
    // allowed by itself, fail together because all of them wait for items that come later.
    const std::vector<std::pair<std::vector<Entry>, bool>> cases = {
        {{{"f", "data"}, attributes("f", kLargest)}, true},
        {{{"f", "data"}, attributes("f", kLargest + 1)}, false},
        // Attribute files that come before their items wait in memory for them.
        {{attributes("a", kLargest),
          attributes("b", kLargest),
          attributes("c", kLargest),
          attributes("d", kLargest),
          {"a"},
          {"b"},
          {"c"},
          {"d"}},
         false},
    };
    for (const auto& [entries, extracts] : cases) {
        pack(entries);
        EXPECT_EQ(extract(), extracts) << entries.size();
        EXPECT_EQ(test::treeOf(at("tmp")), Tree{});
    }
}

TEST_F(Unzip, SingleEntriesAreFoundAndExtractedFlatWithAGivenMode) {
    pack({{"a/x.txt", "1"}, {"docs/ReadMe.TXT", "2", 0644}, {"b/x.ZIP", "3"}});
    ASSERT_TRUE(handler.openZip(archive.c_str()));
    UZ_FileInfo info;
    // The suffix is compared without regard to case, so this goes straight to the third entry.
    EXPECT_TRUE(handler.gotoFirstFile("zip") && handler.getFileInfo(info));
    EXPECT_EQ(info.fileName, "b/x.ZIP");
    // That was the last entry, so there is no next one. The indices run from 0 to 2, which puts 3
    // out of range.
    EXPECT_FALSE(handler.gotoNextFile(nullptr));
    EXPECT_FALSE(handler.gotoFile(3));
    // The whole path would have to match here, and "docs/" is missing.
    EXPECT_FALSE(handler.gotoFile("readme.txt", false));

    ASSERT_TRUE(handler.gotoFile("readme.txt", true));
    // A null destination means a folder beside the archive, named after it without its suffix:
    // "pkg". The given mode 0600 wins over the 0644 in the archive.
    EXPECT_TRUE(handler.unzipFile(nullptr, true, 0600));
    EXPECT_TRUE(handler.unzipFile(2, nullptr, true, UnzipHandler::kArchiveModes));
    EXPECT_EQ(test::treeOf(at("pkg")), (Tree{{"ReadMe.TXT", "2"}, {"x.ZIP", "3"}}));
    EXPECT_EQ(test::modeOf(at("pkg/ReadMe.TXT")), 0600u);
}

}  // namespace
