#pragma once

#include <json/value.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Reading a document for a few of its members only, so that what is never read costs no memory beyond its
// text, however much of it a server sends.
namespace JSONUtils {

// What of a document is read: the scalars of every object that is reached, and of its composite members
// those named here, each with what is read of it. Where a path meets an array, the array stands for the
// object, and its elements may be read with what any shape below names.
struct Shape {
    struct Member;

    // Member names joined by ".", as `getJsonValueFromPath` takes them.
    static Shape ofPaths(std::initializer_list<std::string_view> paths);

    std::vector<Member> members;
};

struct Shape::Member {
    std::string name;
    Shape shape;
};

// The verdict of `parse`, but the document keeps only what `read` reaches: any other array or object is left
// empty where it stands. Comments, the order of members and duplicate names are read as `parse` reads them.
bool parseReading(std::string_view text, const Shape& read, Json::Value& document);

}  // namespace JSONUtils
