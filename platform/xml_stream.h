#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml.h"

// Reading a document an element at a time, each let go once it is read: for documents that would cost many
// times their size as a tree. The parser and its options are those of `Tree::parse`, but a document type is
// refused, so that no entity stands for text.
namespace platform::xml {

class StreamedElement {
public:
    // The names from the root down to the element; one in a namespace is "{URI}name", which no XPath
    // without a prefix selects.
    const std::vector<std::string>& path() const { return path_; }

    std::optional<std::string> attribute(const std::string& name) const;

    // The element with all that it holds, for the functions of xml.h, until the next element is read. Null
    // when it cannot be read.
    Node node() const;

private:
    friend bool readElements(std::string_view, const std::function<bool(const StreamedElement&)>&,
                             std::string&);

    explicit StreamedElement(void* reader) : reader_(reader) {}

    void* reader_;
    std::vector<std::string> path_;
};

// `visit` sees each element in document order, and may end the reading by answering false. False unless the
// whole document was read and is well formed; `error` then says why, unless `visit` ended it.
bool readElements(std::string_view bytes, const std::function<bool(const StreamedElement&)>& visit,
                  std::string& error);

}  // namespace platform::xml
