#include "platform/embedded_info.h"

#include <elf.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

using Bytes = std::string_view;

constexpr std::string_view kSectionName = "__info_plist";

std::optional<Bytes> slice(Bytes bytes, uint64_t offset, uint64_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
    return bytes.substr(offset, size);
}

template <class Record>
std::optional<Record> recordAt(Bytes bytes, uint64_t offset) {
    const auto source = slice(bytes, offset, sizeof(Record));
    if (!source) return std::nullopt;
    Record record;
    memcpy(&record, source->data(), sizeof record);
    return record;
}

std::string_view upToZero(Bytes bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

namespace mach {

constexpr uint32_t kMagic = 0xFEEDFACE;
constexpr uint32_t kSegmentCommand = 1;

struct Name {
    char bytes[16];

    bool operator==(std::string_view text) const { return upToZero({bytes, sizeof bytes}) == text; }
};

struct Header {
    uint32_t magic, unused1[3], commandCount, unused2[2];
};

struct Command {
    uint32_t type, size;
};

struct Segment {
    Command command;
    Name name;
    uint32_t unused1[6], sectionCount, unused2;
};

struct Section {
    Name name;
    uint32_t unused1[5], size, offset, unused2[6];
};

static_assert(sizeof(Header) == 28 && sizeof(Segment) == 56 && sizeof(Section) == 68);

std::optional<Bytes> findSection(Bytes file, uint64_t offset, uint32_t count) {
    for (; count > 0; --count, offset += sizeof(Section)) {
        const auto section = recordAt<Section>(file, offset);
        if (!section) break;
        if (section->name == kSectionName) return slice(file, section->offset, section->size);
    }
    return std::nullopt;
}

std::optional<Bytes> find(Bytes file) {
    const auto header = recordAt<Header>(file, 0);
    if (!header || header->magic != kMagic) return std::nullopt;

    uint64_t offset = sizeof(Header);
    for (uint32_t index = 0; index < header->commandCount; ++index) {
        const auto command = recordAt<Command>(file, offset);
        if (!command || command->size < sizeof(Command)) break;
        const auto segment =
            command->type == kSegmentCommand ? recordAt<Segment>(file, offset) : std::nullopt;
        if (segment && segment->name == "__TEXT" && segment->sectionCount > 0) {
            return findSection(file, offset + sizeof(Segment), segment->sectionCount);
        }
        offset += command->size;
    }
    return std::nullopt;
}

}  // namespace mach

std::optional<Bytes> findInElf(Bytes file) {
    constexpr int kByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    const auto header = recordAt<Elf64_Ehdr>(file, 0);
    if (!header || header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != kByteOrder) {
        return std::nullopt;
    }

    const auto sectionAt = [&](unsigned index) {
        return recordAt<Elf64_Shdr>(file, header->e_shoff + index * sizeof(Elf64_Shdr));
    };
    const auto nameTable = sectionAt(header->e_shstrndx);
    const auto names = nameTable ? slice(file, nameTable->sh_offset, nameTable->sh_size) : std::nullopt;
    for (unsigned index = 0; names && index < header->e_shnum; ++index) {
        const auto section = sectionAt(index);
        if (!section || section->sh_name >= names->size()) break;
        if (upToZero(names->substr(section->sh_name)) == kSectionName) {
            return slice(file, section->sh_offset, section->sh_size);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> embeddedPropertyList(std::string_view file) {
    return file.starts_with(ELFMAG) ? findInElf(file) : mach::find(file);
}

}  // namespace platform
