#pragma once

#include <string>

// A location in the file system, as UTF-8 text, which is also the native form. In the text that a path is
// made from or extended by, ":x0D" stands for a carriage return.
class FileSystemPath {
public:
    FileSystemPath() = default;

    // Drops trailing "/" unless the text is just that.
    explicit FileSystemPath(std::string text);

    // Like the constructor, but a relative text is placed below the working directory.
    static FileSystemPath PathFromUTF8(const std::string& text);
    static FileSystemPath PathFromNative(const std::string& text) { return PathFromUTF8(text); }

    const std::string& AsNative() const { return text_; }
    std::string AsUTF8String() const { return text_; }

    // POSIX dirname: "/" is its own parent, and that of a bare name is ".".
    FileSystemPath Parent() const;

    // POSIX basename.
    std::string NameAsUTF8String() const;
    std::string NameAsNative() const { return NameAsUTF8String(); }

    // From the last "." of the last component on; empty if it has none.
    std::string ExtAsUTF8String() const;
    std::string ExtAsNative() const { return ExtAsUTF8String(); }

    // Replaces or adds the extension, which includes its dot. Always true.
    bool RenameExtension(const std::string& extension);

    // Joins with exactly one "/". An empty path first becomes the working directory.
    FileSystemPath& AppendUTF8Segment(const std::string& segment);
    FileSystemPath& AppendNativeSegment(const std::string& segment) { return AppendUTF8Segment(segment); }

    // Whether both lead to the same place on disk, even if its last components do not exist yet. Asks the
    // file system, so compare `AsNative` where the text is meant. Throws std::runtime_error if the volume
    // cannot be examined or the missing components are not UTF-8.
    bool operator==(const FileSystemPath& other) const;

private:
    std::string text_;
};
