// Conf-text highlighter: any bytes give spans that end in one end span, come in order, stay inside
// the text, never cross a line break and are never empty; scanning line by line, carrying the
// section, gives exactly the spans of the whole-text scan.
#include "ui/manager/core/ConfHighlighter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n--- text ---\n%s\n", what, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The scanner reads a NUL-terminated text: it ends at the first NUL.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    ConfSpan* spans = conf_text_scan_spans(text.c_str());
    if (spans == nullptr)
        fail("null result", text);

    std::vector<ConfSpan> whole;
    std::size_t previousEnd = 0;
    for (const ConfSpan* s = spans;; ++s) {
        if (static_cast<int>(s->kind) < 0 || static_cast<int>(s->kind) >= kConfSpanKindCount)
            fail("span of unknown kind", text);
        if (s->kind == ConfSpanKind::end) {
            if (s->start != 0 || s->length != SIZE_MAX)
                fail("malformed end span", text);
            break;
        }
        if (s->length == 0)
            fail("empty span", text);
        if (s->start < previousEnd)
            fail("spans out of order or overlapping", text);
        if (s->start > text.size() || s->length > text.size() - s->start)
            fail("span outside the text", text);
        if (std::memchr(text.data() + s->start, '\n', s->length) != nullptr)
            fail("span across a line break", text);
        previousEnd = s->start + s->length;
        whole.push_back(*s);
    }
    std::free(spans);

    std::vector<ConfSpan> byLine;
    int section = confFieldNone;
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        for (ConfSpan span :
             scanConfLine(std::string_view(text).substr(lineStart, lineEnd - lineStart), section)) {
            span.start += lineStart;
            byLine.push_back(span);
        }
        if (section != confFieldInterface && section != confFieldPeer && section != confFieldNone)
            fail("section state out of range", text);
        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
    if (byLine != whole)
        fail("line-by-line scan differs from the whole-text scan", text);
    if (scanConfText(text) != whole)
        fail("scanConfText differs from the whole-text scan", text);
    return 0;
}
