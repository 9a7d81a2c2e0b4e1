// Outside the platform layer, no code of the library reaches the disk or starts a program by a path, nor
// changes an owner, a mode or the working folder through a descriptor: every such call goes through
// platform/, where the walk and the rules about whose place a folder is apply. This reads the sources and
// names each call that gets around it.

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_root.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// The library's layers but the platform itself.
constexpr std::string_view kLayers[] = {"api", "commands", "db", "download", "engine", "include", "util"};

// The calls of the C library and the system that take a path, or a name below a folder, and create, change,
// open or run what is there, and those that change an owner, a mode or the working folder through a
// descriptor, with the numbers of arguments they take: a function of the project that has one
// of these names but other arguments is not taken for them. Empty: any number.
const std::map<std::string, std::set<size_t>, std::less<>> kSystemCalls = {
    {"open", {2, 3}},        {"openat", {3, 4}},
    {"openat2", {4}},        {"creat", {2}},
    {"fopen", {2}},          {"freopen", {3}},
    {"opendir", {1}},        {"open_by_handle_at", {3}},
    {"rename", {2}},         {"renameat", {4}},
    {"renameat2", {5}},      {"unlink", {1}},
    {"unlinkat", {3}},       {"rmdir", {1}},
    {"remove", {1}},         {"mkdir", {2}},
    {"mkdirat", {3}},        {"mkfifo", {2}},
    {"mkfifoat", {3}},       {"mknod", {3}},
    {"mknodat", {4}},        {"mkstemp", {1}},
    {"mkostemp", {2}},       {"mkstemps", {2}},
    {"mkostemps", {3}},      {"mkdtemp", {1}},
    {"chmod", {2}},          {"fchmodat", {3, 4}},
    {"chown", {3}},          {"lchown", {3}},
    {"fchownat", {5}},       {"utime", {2}},
    {"utimes", {2}},         {"lutimes", {2}},
    {"futimesat", {3}},      {"utimensat", {4}},
    {"setxattr", {5}},       {"lsetxattr", {5}},
    {"removexattr", {2}},    {"lremovexattr", {2}},
    {"getxattr", {4}},       {"lgetxattr", {4}},
    {"listxattr", {3}},      {"llistxattr", {3}},
    {"link", {2}},           {"linkat", {5}},
    {"symlink", {2}},        {"symlinkat", {3}},
    {"truncate", {2}},       {"execve", {3}},
    {"execv", {2}},          {"execvp", {2}},
    {"execvpe", {3}},        {"execl", {}},
    {"execlp", {}},          {"execle", {}},
    {"execveat", {5}},       {"fexecve", {3}},
    {"posix_spawn", {6}},    {"posix_spawnp", {6}},
    {"system", {1}},         {"popen", {2}},
    {"dlopen", {2}},         {"chroot", {1}},
    {"mount", {5}},          {"umount", {1}},
    {"umount2", {2}},        {"sqlite3_open", {2}},
    {"sqlite3_open16", {2}}, {"sqlite3_open_v2", {4}},
    // Through a descriptor, but still a change of owner, mode or working folder.
    {"fchown", {3}},         {"fchmod", {2}},
    {"fchdir", {1}},         {"chdir", {1}},
};

// std::filesystem's calls that change what a path names, with the numbers of arguments that change it: the
// others only ask.
const std::map<std::string, std::set<size_t>, std::less<>> kFileSystemChanges = {
    {"copy", {}},
    {"copy_file", {}},
    {"copy_symlink", {}},
    {"create_directory", {}},
    {"create_directories", {}},
    {"create_directory_symlink", {}},
    {"create_symlink", {}},
    {"create_hard_link", {}},
    {"remove", {}},
    {"remove_all", {}},
    {"rename", {}},
    {"resize_file", {}},
    {"permissions", {}},
    {"last_write_time", {2, 3}},
    {"current_path", {1, 2}},
};

// Types that open a file or a folder by its path.
const std::set<std::string, std::less<>> kOpeningTypes = {
    "ifstream",   "ofstream", "fstream", "filebuf", "directory_iterator", "recursive_directory_iterator",
    "FileSource", "FileSink",
};

// Words after which a name and "(" are a call, not the name of a function being declared.
const std::set<std::string, std::less<>> kKeywords = {"return",   "throw", "else", "do", "case",  "co_return",
                                                      "co_await", "not",   "and",  "or", "sizeof"};

// The few calls that could have no other place, and why: by the source file's path below the root, and the
// name. None has been needed so far.
struct Allowed {
    std::string_view file;
    std::string_view call;
    std::string_view reason;
};
constexpr std::array<Allowed, 0> kAllowed{};

struct Token {
    std::string text;
    size_t line;
};

// The source with comments, strings and character literals blanked and preprocessor lines dropped; lines stay
// where they were.
std::string codeOf(const std::string& source) {
    std::string code = source;
    enum class In { Code, LineComment, BlockComment, String, Character, RawString } in = In::Code;
    std::string rawEnd;
    bool lineStart = true;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        const char next = i + 1 < code.size() ? code[i + 1] : '\0';
        const auto blank = [&](size_t at) {
            if (code[at] != '\n') code[at] = ' ';
        };
        switch (in) {
        case In::Code:
            if (lineStart && c == '#') {
                in = In::LineComment;
                blank(i);
            } else if (c == '/' && next == '/') {
                in = In::LineComment;
                blank(i);
            } else if (c == '/' && next == '*') {
                in = In::BlockComment;
                blank(i);
                blank(++i);
            } else if (c == 'R' && next == '"' &&
                       (i == 0 || !std::isalnum(static_cast<unsigned char>(code[i - 1])))) {
                const size_t open = code.find('(', i);
                rawEnd = ")" + code.substr(i + 2, open - i - 2) + "\"";
                in = In::RawString;
                i = open;
            } else if (c == '"') {
                in = In::String;
            } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(code[i - 1])))) {
                in = In::Character;
            }
            break;
        case In::LineComment:
            if (c == '\n' && (i == 0 || code[i - 1] != '\\')) {
                in = In::Code;
            } else {
                blank(i);
            }
            break;
        case In::BlockComment:
            if (c == '*' && next == '/') {
                in = In::Code;
                blank(++i);
            }
            blank(i);
            break;
        case In::String:
        case In::Character:
            if (c == '\\') {
                blank(i);
                blank(++i);
            } else if (c == (in == In::String ? '"' : '\'')) {
                in = In::Code;
            } else {
                blank(i);
            }
            break;
        case In::RawString:
            if (code.compare(i, rawEnd.size(), rawEnd) == 0) {
                in = In::Code;
                i += rawEnd.size() - 1;
            } else {
                blank(i);
            }
            break;
        }
        if (c == '\n')
            lineStart = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            lineStart = false;
    }
    return code;
}

std::vector<Token> tokensOf(const std::string& code) {
    std::vector<Token> tokens;
    size_t line = 1;
    for (size_t i = 0; i < code.size();) {
        const char c = code[i];
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t end = i;
            while (end < code.size() &&
                   (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_'))
                ++end;
            tokens.push_back({code.substr(i, end - i), line});
            i = end;
        } else if (code.compare(i, 2, "::") == 0 || code.compare(i, 2, "->") == 0 ||
                   code.compare(i, 2, "&&") == 0 || code.compare(i, 2, "||") == 0 ||
                   code.compare(i, 3, "...") == 0) {
            const size_t length = code[i] == '.' ? 3 : 2;
            tokens.push_back({code.substr(i, length), line});
            i += length;
        } else {
            tokens.push_back({std::string(1, c), line});
            ++i;
        }
    }
    return tokens;
}

bool isIdentifier(const std::string& text) {
    return !text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
}

// The arguments of the call whose "(" is at `open`: nothing if one of them is a pack expansion, which no
// function of the C library takes.
std::optional<size_t> argumentCount(const std::vector<Token>& tokens, size_t open) {
    int depth = 0;
    size_t count = 0;
    bool any = false;
    for (size_t i = open; i < tokens.size(); ++i) {
        const std::string& text = tokens[i].text;
        if (text == "(" || text == "[" || text == "{") ++depth;
        if (text == ")" || text == "]" || text == "}") {
            if (--depth == 0) return any ? count + 1 : 0;
        }
        if (depth == 1 && text == ",") ++count;
        if (text == "...") return std::nullopt;
        if (i > open && depth >= 1 && text != ")") any = true;
    }
    return std::nullopt;
}

// How a name before "(" is used there.
enum class Use { Call, GlobalCall, StdCall, FileSystemCall, Other };

Use useAt(const std::vector<Token>& tokens, size_t at) {
    if (at == 0) return Use::Other;
    const std::string& before = tokens[at - 1].text;
    if (before == "." || before == "->" || before == "~") return Use::Other;
    if (before == "::") {
        if (at < 2 || !isIdentifier(tokens[at - 2].text)) return Use::GlobalCall;
        const std::string& scope = tokens[at - 2].text;
        if (scope == "filesystem" || scope == "fs") return Use::FileSystemCall;
        return scope == "std" ? Use::StdCall : Use::Other;
    }
    if (isIdentifier(before)) return kKeywords.contains(before) ? Use::Call : Use::Other;
    // `Type* name(` and `Type<T> name(` declare.
    if ((before == "*" || before == "&" || before == ">") && at >= 2 &&
        (isIdentifier(tokens[at - 2].text) || tokens[at - 2].text == ">")) {
        return Use::Other;
    }
    return Use::Call;
}

bool isCallOf(const std::map<std::string, std::set<size_t>, std::less<>>& calls,
              const std::vector<Token>& tokens, size_t at) {
    const auto call = calls.find(tokens[at].text);
    if (call == calls.end()) return false;
    const auto count = argumentCount(tokens, at + 1);
    return count && (call->second.empty() || call->second.contains(*count));
}

// Each call of `file` that takes a path around the platform layer, as "file:line: name".
std::vector<std::string> callsIn(const fs::path& root, const fs::path& file) {
    std::ifstream stream(file);
    std::stringstream source;
    source << stream.rdbuf();
    const std::vector<Token> tokens = tokensOf(codeOf(source.str()));
    const std::string relative = file.lexically_relative(root).generic_string();

    std::vector<std::string> found;
    const auto note = [&](const Token& token) {
        const bool allowed = std::ranges::any_of(kAllowed, [&](const Allowed& entry) {
            return entry.file == relative && entry.call == token.text;
        });
        if (!allowed) found.push_back(relative + ":" + std::to_string(token.line) + ": " + token.text);
    };
    for (size_t at = 0; at < tokens.size(); ++at) {
        const std::string& text = tokens[at].text;
        if (kOpeningTypes.contains(text)) {
            note(tokens[at]);
            continue;
        }
        if (text.starts_with("SYS_") && kSystemCalls.contains(text.substr(4))) {
            note(tokens[at]);
            continue;
        }
        if (at + 1 >= tokens.size() || tokens[at + 1].text != "(") continue;
        switch (useAt(tokens, at)) {
        case Use::Call:
        case Use::GlobalCall:
        case Use::StdCall:
            if (isCallOf(kSystemCalls, tokens, at)) note(tokens[at]);
            break;
        case Use::FileSystemCall:
            if (isCallOf(kFileSystemChanges, tokens, at)) note(tokens[at]);
            break;
        case Use::Other:
            break;
        }
    }
    return found;
}

std::vector<std::string> callsBelow(const fs::path& root) {
    std::vector<std::string> found;
    for (const std::string_view layer : kLayers) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const std::string extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".c")) {
                files.push_back(entry.path());
            }
        }
        std::ranges::sort(files);
        for (const fs::path& file : files) {
            std::ranges::move(callsIn(root, file), std::back_inserter(found));
        }
    }
    return found;
}

TEST(OneDoor, NoCallOutsideThePlatformLayerTakesAPathToChangeOpenOrRunSomething) {
    std::string report;
    for (const std::string& call : callsBelow(NBTAV_SOURCE_DIR))
        report += call + "\n";
    EXPECT_TRUE(report.empty()) << "Calls that belong in platform/:\n" << report;
}

// The reader itself, on what it must find and what it must leave alone.
TEST(OneDoor, TheReaderTellsCallsFromTheirNamesakes) {
    const ScratchFolder scratch;
    const fs::path root = scratch.path();
    fs::create_directories(root / "util");
    const fs::path file = root / "util/sample.cpp";
    std::ofstream(file) << R"source(#include <fcntl.h>
// open(path, O_RDONLY) in a comment
bool FileHandler::open(const std::string& path, int& code);
const char* text = "unlink(path)";
int a = open(path.c_str(), O_RDONLY);
int b = ::rename(from, to);
handle.remove(path);
int c = remove(table, {product});
std::filesystem::remove_all(folder);
auto changed = fs::last_write_time(path);
int d = std::remove(begin, end, value);
status = open(&session, arguments...);
if (fs::exists(path) && mkdirat(folder, name.c_str(), 0755) == 0) {}
std::ofstream out(path);
syscall(SYS_openat2, folder, name, &how, sizeof how);
platform::removeFile(path);
char quote = '"'; int e = unlink(name);
bool fchmod(const Item& item, mode_t mode);
item.fchown(owner, group, 0);
int f = ::fchown(fd, owner, group);
platform::chdir(folder);
int g = fchmodx(fd, 0644) + fchdir(folder);
if (chdir(path) != 0) return fchmod(fd, 0644);
)source";
    const std::vector<std::string> found = callsIn(root, file);
    EXPECT_THAT(found, testing::ElementsAre("util/sample.cpp:5: open", "util/sample.cpp:6: rename",
                                            "util/sample.cpp:9: remove_all", "util/sample.cpp:13: mkdirat",
                                            "util/sample.cpp:14: ofstream", "util/sample.cpp:15: SYS_openat2",
                                            "util/sample.cpp:17: unlink", "util/sample.cpp:20: fchown",
                                            "util/sample.cpp:22: fchdir", "util/sample.cpp:23: chdir",
                                            "util/sample.cpp:23: fchmod"));
}

}  // namespace
}  // namespace test
