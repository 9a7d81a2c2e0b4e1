/*
 * Lets minizip read two sources as one stream: the archive's bytes up to the end of its directory,
 * then end records held in memory. A table of callbacks hands each call of minizip to a View,
 * which keeps one position over both parts. The View is made when minizip opens the stream and
 * deleted when it closes it.
 */
#include "util/zip/archive_view.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/handles.h"

namespace {

// The file up to `fileEnd`, and `tail` after it.
class View {
public:
    View(FILE* file, uint64_t fileEnd, std::string tail)
        : file_(file, fclose), fileEnd_(fileEnd), tail_(std::move(tail)) {}

    // A read may span both parts: with fileEnd_ 100, position_ 90 and a size of 30, ten bytes come
    // from the file and twenty from the tail. A short read of the file returns early, so that tail
    // bytes never stand in for missing ones.
    uLong read(void* buffer, uLong size) {
        char* out = static_cast<char*>(buffer);
        uLong done = 0;
        if (position_ < fileEnd_) {
            // filePosition_ is where the last fread ended, so reads in sequence need no fseeko.
            if (filePosition_ != position_ &&
                fseeko(file_.get(), static_cast<off_t>(position_), SEEK_SET) != 0) {
                return 0;
            }
            const size_t wanted = std::min<uint64_t>(size, fileEnd_ - position_);
            done = fread(out, 1, wanted, file_.get());
            position_ += done;
            filePosition_ = position_;
            if (done < wanted) return done;
        }
        if (position_ >= fileEnd_ && done < size) {
            // A position past the tail is cut to its end, so such a read copies nothing and
            // returns 0.
            const uint64_t from = std::min<uint64_t>(position_ - fileEnd_, tail_.size());
            const size_t copied = std::min<uint64_t>(size - done, tail_.size() - from);
            memcpy(out + done, tail_.data() + from, copied);
            done += copied;
            position_ += copied;
        }
        return done;
    }

    // The sum is unsigned and wraps, so a negative offset still moves backwards.
    long seek(ZPOS64_T offset, int origin) {
        const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                              : origin == ZLIB_FILEFUNC_SEEK_CUR ? position_
                                                                 : fileEnd_ + tail_.size();
        position_ = base + offset;
        return 0;
    }

    ZPOS64_T tell() const { return position_; }
    int error() const { return ferror(file_.get()); }

private:
    // Owned: closing it closes the duplicated descriptor, not the caller's.
    std::unique_ptr<FILE, decltype(&fclose)> file_;
    uint64_t fileEnd_;
    std::string tail_;
    uint64_t position_ = 0;
    uint64_t filePosition_ = 0;
};

struct Source {
    int archive;
    const ArchiveLayout& layout;
};

View* viewOf(voidpf stream) {
    return static_cast<View*>(stream);
}

}  // namespace

unzFile openArchiveView(int archive, const ArchiveLayout& layout) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = [](voidpf, const void* source, int) -> voidpf {
        const auto& [archive, layout] = *static_cast<const Source*>(source);
        platform::UniqueFd copy(fcntl(archive, F_DUPFD_CLOEXEC, 0));
        FILE* file = fdopen(copy.get(), "rb");
        if (!file) return nullptr;
        // Once fdopen succeeds, the FILE owns the descriptor; until then `copy` closes it on
        // failure.
        copy.release();
        return std::make_unique<View>(file, layout.directoryEnd, layout.endRecords()).release();
    };
    functions.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) {
        return viewOf(stream)->read(buffer, size);
    };
    functions.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
    functions.ztell64_file = [](voidpf, voidpf stream) { return viewOf(stream)->tell(); };
    functions.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        return viewOf(stream)->seek(offset, origin);
    };
    functions.zclose_file = [](voidpf, voidpf stream) {
        const std::unique_ptr<View> closed(viewOf(stream));
        return 0;
    };
    functions.zerror_file = [](voidpf, voidpf stream) { return viewOf(stream)->error(); };
    // A local is enough, as minizip opens the stream within unzOpen2_64 and the View copies what
    // it needs from the layout.
    const Source source{archive, layout};
    return unzOpen2_64(&source, &functions);
}
