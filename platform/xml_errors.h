#pragma once

#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <new>
#include <string>

namespace platform::xml {

// Keeps the calling thread's first libxml2 error, which would otherwise go to the host's standard error.
class ErrorCapture {
public:
    explicit ErrorCapture(std::string& message) {
        message.clear();
        // An exception cannot pass through libxml2; without the memory for the text, the error has none.
        xmlSetStructuredErrorFunc(&message, [](void* context, auto error) {
            auto& first = *static_cast<std::string*>(context);
            if (!first.empty() || error->level < XML_ERR_ERROR || !error->message) return;
            try {
                first = error->message;
                first.resize(std::min(first.size(), first.find('\n')));
                if (error->line > 0) first += " (line " + std::to_string(error->line) + ")";
            } catch (const std::bad_alloc&) {
                first.clear();
            }
        });
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    ~ErrorCapture() { xmlSetStructuredErrorFunc(previousContext_, previous_); }

private:
    xmlStructuredErrorFunc previous_ = xmlStructuredError;
    void* previousContext_ = xmlStructuredErrorContext;
};

}  // namespace platform::xml
