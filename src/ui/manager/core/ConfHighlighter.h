#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Cuts conf text into classified byte ranges for display. It parses nothing into the model: the
// conf reader stays the judge of what is saved; these verdicts only colour and underline text.

enum class ConfSpanKind : std::int32_t {
    section = 0,
    key = 1,
    privateKey = 2,
    publicKey = 3,
    presharedKey = 4,
    address = 5,
    cidrPrefix = 6,
    host = 7,
    port = 8,
    number = 9,
    keepalive = 10,
    comment = 11,
    delimiter = 12,
    error = 13,
    end = 14,
};
inline constexpr int kConfSpanKindCount = 15;

// Byte offsets from the first byte of the scanned text and lengths in bytes (UTF-8, not characters).
// No span is empty; the end span's length is SIZE_MAX.
struct ConfSpan {
    ConfSpanKind kind;
    std::size_t start;
    std::size_t length;
    friend bool operator==(const ConfSpan&, const ConfSpan&) = default;
};

// Growable array of spans on the C allocator (the result array is released with free()).
struct ConfSpanList {
    std::size_t count;
    std::size_t capacity;
    ConfSpan* items;
};

// The field a key names; the two section markers double as the scanner's current section.
enum ConfKeyField : int {
    confFieldInterface = 0,
    confFieldPrivateKey = 1,
    confFieldListenPort = 2,
    confFieldAddress = 3,
    confFieldDNS = 4,
    confFieldMTU = 5,
    confFieldJc = 6,
    confFieldJmin = 7,
    confFieldJmax = 8,
    confFieldS1 = 9,
    confFieldS4 = 12,
    confFieldH1 = 13,
    confFieldH4 = 16,
    confFieldI1 = 17,
    confFieldI5 = 21,
    confFieldHeaderProtectionKey = 22,
    confFieldContentPaddingAddition = 23,
    confFieldMaxHandshakeAttempts = 28,
    confFieldRandomTrailers = 29,
    confFieldDisableCookies = 30,
    confFieldPeer = 31,
    confFieldPublicKey = 32,
    confFieldPresharedKey = 33,
    confFieldAllowedIPs = 34,
    confFieldEndpoint = 35,
    confFieldPersistentKeepalive = 36,
    confFieldNone = 37,
};

// Scans a NUL-terminated UTF-8 text. The result ends with {end, 0, SIZE_MAX}; the caller frees
// it. Null only when the end span itself cannot be stored.
ConfSpan* conf_text_scan_spans(const char* text);

// Scans one line (no line feed inside; any other byte, NUL included, is an ordinary character)
// and appends its spans, offsets counted from `textStart`. `section` carries the current section
// from the line before and receives it for the next one (confFieldNone before the first line).
// Scanning the lines of a text one by one gives exactly the spans of conf_text_scan_spans.
void conf_line_scan_spans(ConfSpanList* list, const char* textStart, const char* line, std::size_t length,
                          int* section);

// Appends {kind, tokenStart - textStart, length}; nothing for length 0. When the storage cannot
// grow, it is released, the list emptied and the span dropped (errno ENOMEM on a size overflow).
void span_list_append(ConfSpanList* list, const char* textStart, const char* tokenStart, std::size_t length,
                      ConfSpanKind kind);

// One item of an Address, AllowedIPs or DNS list; an empty item gives nothing.
void scan_list_value_spans(ConfSpanList* list, const char* textStart, const char* itemStart,
                           std::size_t itemLength, int field);

bool token_equals_key(const char* token, std::size_t tokenLength, const char* keyName);
bool check_ipv4_text(const char* text, std::size_t length);
bool check_ipv6_text(const char* text, std::size_t length);
bool looks_like_key_base64(const char* text, std::size_t length);

// C++ forms of the two scans, without the end span. scanConfLine's offsets count from the
// line's first byte; `section` is carried as in conf_line_scan_spans (a QSyntaxHighlighter keeps
// it as the block state).
std::vector<ConfSpan> scanConfText(std::string_view text);
std::vector<ConfSpan> scanConfLine(std::string_view line, int& section);
