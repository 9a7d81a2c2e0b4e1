#include "engine/model/json_pruning.h"

#include <algorithm>
#include <optional>

#include "engine/model/json_utils.h"

namespace JSONUtils {
namespace {

// The parser's own bound on nesting, which it reports as a malformed document.
constexpr size_t kMaxDepth = 1000;

// Scalars of what is left out are checked by the parser in lists of about this size.
constexpr size_t kCheckedAtOnce = 64 << 10;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using Frontier = std::vector<const Shape*>;

// Walks a text the way the parser reads it, token for token and with the same leniencies (comments where
// it skips them, text after the document), and copies it with every composite value that nothing reads
// replaced by an empty one. The parser then reads the copy: the structure of what was left out is judged
// here, and its scalars by the parser itself, a list at a time.
class Pruner {
public:
    explicit Pruner(std::string_view text) : text_(text) {}

    std::optional<std::string> prune(const Shape& read) {
        if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
        const Frontier root{&read};
        if (!readValue(&root, 1) || !checkScalars()) return std::nullopt;
        copy_.append(text_.substr(copied_));
        return std::move(copy_);
    }

private:
    enum class Token {
        ObjectBegin,
        ObjectEnd,
        ArrayBegin,
        ArrayEnd,
        Comma,
        Colon,
        String,
        Number,
        Literal,
        Comment,
        End,
        Error,
    };

    bool atEnd() const { return at_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[at_]; }

    void skipSpaces() {
        while (!atEnd() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
            ++at_;
    }

    Token next() {
        skipSpaces();
        start_ = at_;
        if (atEnd()) return Token::End;
        switch (const char c = text_[at_++]) {
        case '{':
            return Token::ObjectBegin;
        case '}':
            return Token::ObjectEnd;
        case '[':
            return Token::ArrayBegin;
        case ']':
            return Token::ArrayEnd;
        case ',':
            return Token::Comma;
        case ':':
            return Token::Colon;
        case '"':
            return readString() ? Token::String : Token::Error;
        case '/':
            return readComment() ? Token::Comment : Token::Error;
        case '-':
        case '+':
            if (peek() == 'I') {  // no infinities
                ++at_;
                return Token::Error;
            }
            readNumber();
            return Token::Number;
        case 't':
            return match("rue") ? Token::Literal : Token::Error;
        case 'f':
            return match("alse") ? Token::Literal : Token::Error;
        case 'n':
            return match("ull") ? Token::Literal : Token::Error;
        case '\0':
            return Token::End;
        default:
            if (c < '0' || c > '9') return Token::Error;
            readNumber();
            return Token::Number;
        }
    }

    Token nextSkippingComments() {
        Token token = next();
        while (token == Token::Comment)
            token = next();
        return token;
    }

    std::string_view tokenText() const { return text_.substr(start_, at_ - start_); }

    bool match(std::string_view rest) {
        if (!text_.substr(at_).starts_with(rest)) return false;
        at_ += rest.size();
        return true;
    }

    bool readString() {
        while (!atEnd()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c == '\\' && !atEnd()) ++at_;
        }
        return false;
    }

    void skipDigits() {
        while (peek() >= '0' && peek() <= '9')
            ++at_;
    }

    // Its extent only: whether it is a number is the parser's to say.
    void readNumber() {
        skipDigits();
        if (peek() == '.') {
            ++at_;
            skipDigits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            skipDigits();
        }
    }

    bool readComment() {
        if (atEnd()) return false;
        const char kind = text_[at_++];
        if (kind == '*') {
            while (at_ + 1 < text_.size()) {
                if (text_[at_++] == '*' && text_[at_] == '/') break;
            }
            return !atEnd() && text_[at_++] == '/';
        }
        if (kind != '/') return false;
        while (!atEnd()) {
            const char c = text_[at_++];
            if (c == '\n') break;
            if (c == '\r') {
                if (peek() == '\n') ++at_;
                break;
            }
        }
        return true;
    }

    // Null `read` is a value that is left out; an empty one, a member that is read for its scalar only.
    bool readValue(const Frontier* read, size_t depth) {
        if (depth > kMaxDepth) return false;
        const Token token = nextSkippingComments();
        if (token == Token::ObjectBegin || token == Token::ArrayBegin) {
            const bool isObject = token == Token::ObjectBegin;
            if (read && read->empty()) return leaveOut(isObject, depth);
            return isObject ? readObject(read, depth) : readArray(read, depth);
        }
        if (token == Token::String || token == Token::Number) return read || toCheck(tokenText());
        return token == Token::Literal;
    }

    bool leaveOut(bool isObject, size_t depth) {
        const size_t start = start_;
        if (!(isObject ? readObject(nullptr, depth) : readArray(nullptr, depth))) return false;
        copy_.append(text_.substr(copied_, start - copied_)).append(isObject ? "{}" : "[]");
        copied_ = at_;
        return true;
    }

    bool readObject(const Frontier* read, size_t depth) {
        bool previousNameIsEmpty = true;  // the parser's test for "{}", which lets "{"":1,}" pass too
        while (true) {
            const Token name = nextSkippingComments();
            if (name == Token::ObjectEnd && previousNameIsEmpty) return true;
            if (name != Token::String) return false;
            previousNameIsEmpty = tokenText() == "\"\"";

            std::optional<Frontier> named;
            if (read) {
                named = namedBy(*read, tokenText());
                if (!named) return false;
            } else if (!toCheck(tokenText())) {
                return false;
            }
            if (next() != Token::Colon || !readValue(named ? &*named : nullptr, depth + 1)) return false;
            if (const std::optional<bool> ended = readMemberEnd()) return *ended;
        }
    }

    // Whether the object ends after a member, or else nothing while another member follows. After a comment
    // the parser takes whatever token comes next, of any kind, for the comma.
    std::optional<bool> readMemberEnd() {
        Token after = next();
        if (after == Token::Comment) {
            do {
                after = next();
            } while (after == Token::Comment);
            if (after == Token::ObjectEnd) return true;
            return std::nullopt;
        }
        if (after == Token::ObjectEnd) return true;
        if (after == Token::Comma) return std::nullopt;
        return false;
    }

    bool readArray(const Frontier* read, size_t depth) {
        const std::optional<Frontier> elements = read ? std::optional(below(*read)) : std::nullopt;
        for (bool first = true;; first = false) {
            skipSpaces();
            if (first && peek() == ']') {
                ++at_;
                return true;
            }
            if (!readValue(elements ? &*elements : nullptr, depth + 1)) return false;
            const Token after = nextSkippingComments();
            if (after == Token::ArrayEnd) return true;
            if (after != Token::Comma) return false;
        }
    }

    // The shapes that read the member of that name, as the parser decodes it; nothing for a name that is not
    // text.
    static std::optional<Frontier> namedBy(const Frontier& read, std::string_view quoted) {
        std::string name(quoted.substr(1, quoted.size() - 2));
        if (name.find('\\') != std::string::npos) {
            Json::Value decoded;
            if (!parse(quoted, decoded) || !decoded.isString()) return std::nullopt;
            name = decoded.asString();
        }
        Frontier named;
        for (const Shape* shape : read) {
            for (const Shape::Member& member : shape->members) {
                if (member.name == name) named.push_back(&member.shape);
            }
        }
        return named;
    }

    // The shapes and every shape below them: where a path meets an array, its elements stand for any object
    // further down the path.
    static Frontier below(const Frontier& read) {
        Frontier all = read;
        for (size_t index = 0; index < all.size(); ++index) {
            for (const Shape::Member& member : all[index]->members) {
                if (std::ranges::find(all, &member.shape) == all.end()) all.push_back(&member.shape);
            }
        }
        return all;
    }

    bool toCheck(std::string_view scalar) {
        unchecked_.append(unchecked_.empty() ? "[" : ",").append(scalar);
        return unchecked_.size() < kCheckedAtOnce || checkScalars();
    }

    bool checkScalars() {
        if (unchecked_.empty()) return true;
        Json::Value checked;
        const bool valid = parse(unchecked_.append("]"), checked);
        unchecked_.clear();
        return valid;
    }

    const std::string_view text_;
    size_t at_ = 0;
    size_t start_ = 0;  // of the last token

    std::string copy_;
    size_t copied_ = 0;  // of the text, into the copy
    std::string unchecked_;
};

void add(Shape& shape, std::string_view path) {
    if (path.empty()) return;
    const size_t dot = std::min(path.find('.'), path.size());
    const std::string_view name = path.substr(0, dot);
    auto member = std::ranges::find(shape.members, name, &Shape::Member::name);
    if (member == shape.members.end()) member = shape.members.insert(member, {std::string(name), {}});
    add(member->shape, path.substr(std::min(dot + 1, path.size())));
}

}  // namespace

Shape Shape::ofPaths(std::initializer_list<std::string_view> paths) {
    Shape shape;
    for (const std::string_view path : paths) {
        add(shape, path);
    }
    return shape;
}

bool parseReading(std::string_view text, const Shape& read, Json::Value& document) {
    std::optional<std::string> pruned = Pruner(text).prune(read);
    return pruned && parse(*pruned, document);
}

}  // namespace JSONUtils
