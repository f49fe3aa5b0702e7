/*
 * Splits configuration text into typed spans (sections, keys, delimiters, typed values, comments
 * and errors), each an offset and length from a base pointer. conf_text_scan_spans and
 * scanConfText cut the text at newlines and pass each line to conf_line_scan_spans, carrying the
 * current section from line to line. The line scanner finds key, value, comment or section tokens,
 * and tags a key as an error when it is unknown or belongs to the other section. Values go to
 * scanValue, which checks them per field and may split them into comma-list items or host, colon
 * and port. Spans collect in a growable C array through span_list_append; the vector wrappers copy
 * them out and free it.
 */
#include "ui/manager/core/ConfHighlighter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using Kind = ConfSpanKind;

// Only space and tab count as blanks; any other character, '\r' included, is kept as token text.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The standard base64 alphabet without '='; looks_like_key_base64 checks the padding itself.
bool isBase64Char(char c) {
    return isAsciiLetter(c) || isDigit(c) || c == '+' || c == '/';
}

struct KeyName {
    const char* text;
    int field;
};

// Field numbers follow the table of ConfKeyField; the section of a field is decided by its number.
constexpr KeyName kKeyNames[] = {
    {"PrivateKey", 1},
    {"ListenPort", 2},
    {"Address", 3},
    {"DNS", 4},
    {"MTU", 5},
    {"Jc", 6},
    {"Jmin", 7},
    {"Jmax", 8},
    {"S1", 9},
    {"S2", 10},
    {"S3", 11},
    {"S4", 12},
    {"H1", 13},
    {"H2", 14},
    {"H3", 15},
    {"H4", 16},
    {"I1", 17},
    {"I2", 18},
    {"I3", 19},
    {"I4", 20},
    {"I5", 21},
    {"HeaderProtectionKey", 22},
    {"ContentPaddingAddition", 23},
    {"RekeyAfterTime", 24},
    {"RekeyTimeout", 25},
    {"RejectAfterTime", 26},
    {"KeepaliveTimeout", 27},
    {"MaxHandshakeAttempts", 28},
    {"RandomTrailers", 29},
    {"DisableCookies", 30},
    {"PublicKey", 32},
    {"PresharedKey", 33},
    {"AllowedIPs", 34},
    {"Endpoint", 35},
    {"PersistentKeepalive", 36},
};

// Linear, ASCII case-insensitive lookup, so "dns" or "MTU" both match; an unlisted key gives
// confFieldNone.
int classifyKey(const char* token, std::size_t length) {
    for (const KeyName& name : kKeyNames) {
        if (token_equals_key(token, length, name.text))
            return name.field;
    }
    return confFieldNone;
}

// Field numbers strictly between the two section markers belong to that section; the markers
// themselves and confFieldNone map to confFieldNone.
int sectionOfField(int field) {
    if (field > confFieldInterface && field < confFieldPeer)
        return confFieldInterface;
    if (field > confFieldPeer && field < confFieldNone)
        return confFieldPeer;
    return confFieldNone;
}

// 1 to 10 decimal digits with a value from `low` to `limit`.
bool checkDecimal(const char* text, std::size_t length, std::uint64_t limit, std::uint64_t low = 0) {
    // At most 10 digits keeps the value below 10^10, so the uint64 accumulator cannot overflow;
    // leading zeros are accepted ("0080" is 80).
    if (length < 1 || length > 10)
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!isDigit(text[i]))
            return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return value >= low && value <= limit;
}

// A number, or two numbers around the first "-" in either order. Any "-" makes it a range.
bool checkNumberOrRange(const char* text, std::size_t length, std::uint64_t limit) {
    // Order is not checked: "100-5" passes. An empty side fails, so "-5" and "5-" are rejected,
    // and "1-2-3" fails because the right side still holds a '-'.
    const void* dash = std::memchr(text, '-', length);
    if (dash == nullptr)
        return checkDecimal(text, length, limit);
    const auto at = static_cast<std::size_t>(static_cast<const char*>(dash) - text);
    return checkDecimal(text, at, limit) && checkDecimal(text + at + 1, length - at - 1, limit);
}

// Case-sensitive, unlike key names: "Off" does not equal "off".
bool equalsExactly(const char* text, std::size_t length, const char* word) {
    return std::strlen(word) == length && std::memcmp(text, word, length) == 0;
}

// Host name for DNS items and endpoints; all-digit-and-dot texts must be IPv4 addresses instead.
bool checkHostName(const char* text, std::size_t length) {
    // Labels are not checked separately, so only the overall length, the ends and the allowed
    // characters are enforced; "a..b" passes.
    if (length < 1 || length > 63)
        return false;
    const char first = text[0];
    const char last = text[length - 1];
    if (first == '-' || first == '.' || last == '-' || last == '.')
        return false;
    bool onlyDigitsAndDots = true;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!isAsciiLetter(c) && !isDigit(c) && c != '-' && c != '.')
            return false;
        if (!isDigit(c) && c != '.')
            onlyDigitsAndDots = false;
    }
    return !onlyDigitsAndDots;
}

// Characters allowed in the scope after '%' in a bracketed IPv6 endpoint host.
bool isScopeChar(char c) {
    return isAsciiLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.' || c == '=' || c == '_';
}

void appendAt(ConfSpanList* list, const char* textStart, const char* at, std::size_t length, Kind kind) {
    span_list_append(list, textStart, at, length, kind);
}

// Value length is at least 1 here, because conf_line_scan_spans only calls scanValue when the
// value has a non-blank character. A malformed endpoint becomes one error span; a good one gives
// host, ':' delimiter and port spans.
void scanEndpoint(ConfSpanList* list, const char* textStart, const char* value, std::size_t length) {
    std::size_t hostEnd = 0; // position of the ":" before the port
    if (value[0] == '[') {
        std::size_t i = 1;
        std::size_t percent = 0;
        bool hasScope = false;
        bool valid = true;
        // i stops at the first ']' or at the end; a second '%' marks the host invalid but the scan
        // continues to find ']'.
        while (i < length && value[i] != ']') {
            if (value[i] == '%') {
                if (hasScope)
                    valid = false;
                hasScope = true;
                percent = i;
            }
            ++i;
        }
        if (i == length)
            valid = false;
        if (valid) {
            if (hasScope) {
                const std::size_t scopeLength = i - percent - 1;
                // The address is the text between '[' and '%', and the scope must be 1 to 64 scope
                // characters; "[fe80::1%eth0]" checks "fe80::1" and scope "eth0".
                valid = check_ipv6_text(value + 1, percent - 1) && scopeLength >= 1 && scopeLength <= 64;
                for (std::size_t s = percent + 1; valid && s < i; ++s)
                    valid = isScopeChar(value[s]);
            } else {
                valid = check_ipv6_text(value + 1, i - 1);
            }
        }
        // The closing bracket must be followed directly by the port colon.
        if (valid)
            valid = i + 1 < length && value[i + 1] == ':';
        // For "[::1]:53", i is 4, so hostEnd is 5 and the host span "[::1]" keeps its brackets.
        // When no ']' was found hostEnd passes the end, but valid is false so the port check is
        // skipped.
        hostEnd = i + 1;
        if (!valid || !checkDecimal(value + hostEnd + 1, length - hostEnd - 1, 65535)) {
            appendAt(list, textStart, value, length, Kind::error);
            return;
        }
    } else {
        // Without brackets the first ':' splits host and port, so a bare IPv6 host such as
        // "::1:53" is an error.
        const void* colon = std::memchr(value, ':', length);
        if (colon == nullptr) {
            appendAt(list, textStart, value, length, Kind::error);
            return;
        }
        hostEnd = static_cast<std::size_t>(static_cast<const char*>(colon) - value);
        const bool hostValid =
            hostEnd > 0 && (check_ipv4_text(value, hostEnd) || checkHostName(value, hostEnd));
        if (!hostValid || !checkDecimal(value + hostEnd + 1, length - hostEnd - 1, 65535)) {
            appendAt(list, textStart, value, length, Kind::error);
            return;
        }
    }
    appendAt(list, textStart, value, hostEnd, Kind::host);
    appendAt(list, textStart, value + hostEnd, 1, Kind::delimiter);
    appendAt(list, textStart, value + hostEnd + 1, length - hostEnd - 1, Kind::port);
}

// Items are separated by commas and trimmed of blanks; empty items add no span, so "a,,b" yields
// two items and two delimiters.
void scanCommaList(ConfSpanList* list, const char* textStart, const char* value, std::size_t length,
                   int field) {
    std::size_t itemStart = 0;
    // Running to i == length treats the end of the value as one more separator so the last item is
    // scanned.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && value[i] != ',')
            continue;
        std::size_t from = itemStart;
        std::size_t to = i;
        while (from < to && isBlank(value[from]))
            ++from;
        while (to > from && isBlank(value[to - 1]))
            --to;
        scan_list_value_spans(list, textStart, value + from, to - from, field);
        if (i < length) {
            // A comma with nothing after it ends the list badly.
            appendAt(list, textStart, value + i, 1, i + 1 == length ? Kind::error : Kind::delimiter);
        }
        itemStart = i + 1;
    }
}

// The field comes from the key even when that key was tagged as out of place, so its value is
// still checked.
void scanValue(ConfSpanList* list, const char* textStart, const char* value, std::size_t length, int field) {
    // Emits one span over the whole value, of the given kind when ok, otherwise an error.
    auto whole = [&](bool ok, Kind kind) {
        appendAt(list, textStart, value, length, ok ? kind : Kind::error);
    };
    switch (field) {
    case confFieldPrivateKey:
    case confFieldHeaderProtectionKey:
        return whole(looks_like_key_base64(value, length), Kind::privateKey);
    case confFieldPublicKey:
        return whole(looks_like_key_base64(value, length), Kind::publicKey);
    case confFieldPresharedKey:
        return whole(looks_like_key_base64(value, length), Kind::presharedKey);
    case confFieldListenPort:
        return whole(checkDecimal(value, length, 65535), Kind::port);
    case confFieldMTU:
        return whole(checkDecimal(value, length, 65535, 576), Kind::number);
    case confFieldAddress:
    case confFieldAllowedIPs:
    case confFieldDNS:
        return scanCommaList(list, textStart, value, length, field);
    case confFieldEndpoint:
        return scanEndpoint(list, textStart, value, length);
    case confFieldPersistentKeepalive:
        return whole(equalsExactly(value, length, "off") || checkNumberOrRange(value, length, 65535),
                     Kind::keepalive);
    case confFieldRandomTrailers:
    case confFieldDisableCookies:
        return whole(equalsExactly(value, length, "0") || equalsExactly(value, length, "1") ||
                         equalsExactly(value, length, "on") || equalsExactly(value, length, "off"),
                     Kind::number);
    default:
        break;
    }
    // These ranges rely on the field numbers being consecutive, as in kKeyNames: Jc to S4 are 6 to
    // 12.
    if (field >= confFieldJc && field <= confFieldS4)
        return whole(checkDecimal(value, length, 65535), Kind::number);
    // H1 to H4 and ContentPaddingAddition to MaxHandshakeAttempts take a number or a range up to
    // 0xFFFFFFFF.
    if ((field >= confFieldH1 && field <= confFieldH4) ||
        (field >= confFieldContentPaddingAddition && field <= confFieldMaxHandshakeAttempts))
        return whole(checkNumberOrRange(value, length, 0xFFFFFFFFULL), Kind::number);
    // I1 to I5 values are not checked; any text is shown as a host span.
    if (field >= confFieldI1 && field <= confFieldI5)
        return whole(true, Kind::host);
    // Unknown keys, confFieldNone included, make the whole value an error.
    whole(false, Kind::error);
}

enum class State { none, key, value, comment, section };

} // namespace

// Offsets are stored relative to textStart. Zero-length spans are dropped, so empty items or
// tokens leave no trace.
void span_list_append(ConfSpanList* list, const char* textStart, const char* tokenStart, std::size_t length,
                      ConfSpanKind kind) {
    if (length == 0)
        return;
    if (list->count == list->capacity) {
        // Capacity starts at 64 spans and doubles each time the array fills.
        const std::size_t capacity = list->capacity == 0 ? 64 : list->capacity * 2;
        void* grown = nullptr;
        // Both the doubling and the byte count are checked for size_t overflow before realloc; an
        // overflow is reported as ENOMEM.
        if (list->capacity > SIZE_MAX / 2 || capacity > SIZE_MAX / sizeof(ConfSpan))
            errno = ENOMEM;
        else
            grown = std::realloc(list->items, capacity * sizeof(ConfSpan));
        // On any failure every span collected so far is freed and the list is reset to empty;
        // later appends start a new array.
        if (grown == nullptr) {
            std::free(list->items);
            *list = ConfSpanList{0, 0, nullptr};
            return;
        }
        list->items = static_cast<ConfSpan*>(grown);
        list->capacity = capacity;
    }
    list->items[list->count++] = ConfSpan{kind, static_cast<std::size_t>(tokenStart - textStart), length};
}

// DNS items are addresses or host names; Address and AllowedIPs items are addresses with an
// optional CIDR prefix; any other field makes the item an error.
void scan_list_value_spans(ConfSpanList* list, const char* textStart, const char* itemStart,
                           std::size_t itemLength, int field) {
    if (itemLength == 0)
        return;
    if (field == confFieldDNS) {
        if (check_ipv4_text(itemStart, itemLength) || check_ipv6_text(itemStart, itemLength))
            appendAt(list, textStart, itemStart, itemLength, Kind::address);
        else
            appendAt(list, textStart, itemStart, itemLength,
                     checkHostName(itemStart, itemLength) ? Kind::host : Kind::error);
        return;
    }
    if (field != confFieldAddress && field != confFieldAllowedIPs) {
        appendAt(list, textStart, itemStart, itemLength, Kind::error);
        return;
    }
    // A bare address needs no prefix and becomes a single address span.
    if (check_ipv4_text(itemStart, itemLength) || check_ipv6_text(itemStart, itemLength)) {
        appendAt(list, textStart, itemStart, itemLength, Kind::address);
        return;
    }
    const void* slash = std::memchr(itemStart, '/', itemLength);
    bool valid = slash != nullptr;
    std::size_t at = 0;
    if (valid) {
        at = static_cast<std::size_t>(static_cast<const char*>(slash) - itemStart);
        const char* prefix = itemStart + at + 1;
        const std::size_t prefixLength = itemLength - at - 1;
        // The prefix must be 1 to 3 digits, at most 32 after an IPv4 address and 128 after an IPv6
        // one.
        valid = at > 0 && prefixLength >= 1 && prefixLength <= 3;
        std::uint64_t limit = 0;
        if (valid && check_ipv4_text(itemStart, at))
            limit = 32;
        else if (valid && check_ipv6_text(itemStart, at))
            limit = 128;
        else
            valid = false;
        valid = valid && checkDecimal(prefix, prefixLength, limit);
    }
    if (!valid) {
        appendAt(list, textStart, itemStart, itemLength, Kind::error);
        return;
    }
    appendAt(list, textStart, itemStart, at, Kind::address);
    appendAt(list, textStart, itemStart + at, 1, Kind::delimiter);
    appendAt(list, textStart, itemStart + at + 1, itemLength - at - 1, Kind::cidrPrefix);
}

// ASCII case-insensitive comparison that also requires equal length: "privatekey" matches
// "PrivateKey", "Private" does not.
bool token_equals_key(const char* token, std::size_t tokenLength, const char* keyName) {
    auto upper = [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
    };
    std::size_t i = 0;
    for (; i < tokenLength; ++i) {
        if (keyName[i] == '\0')
            return false;
        if (upper(static_cast<unsigned char>(token[i])) != upper(static_cast<unsigned char>(keyName[i])))
            return false;
    }
    // The key name must end exactly where the token ends.
    return keyName[i] == '\0';
}

// Requires exactly four dot-separated parts of 1 to 3 digits, each at most 255, with no leading
// zero, and nothing after them.
bool check_ipv4_text(const char* text, std::size_t length) {
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= length || text[i] != '.')
                return false;
            ++i;
        }
        const std::size_t start = i;
        unsigned value = 0;
        // Reading stops after three digits, so "1234.0.0.1" leaves '4' where a dot is expected and
        // fails.
        while (i < length && isDigit(text[i]) && i - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
    }
    return i == length;
}

// Accepts up to eight groups of 1 to 4 hex digits, at most one "::", and an optional dotted IPv4
// tail.
bool check_ipv6_text(const char* text, std::size_t length) {
    if (length < 2)
        return false;
    std::size_t i = 0;
    int groups = 0;
    bool compressed = false;
    // A leading ':' is only allowed as "::"; "::" alone is accepted.
    if (text[0] == ':') {
        if (text[1] != ':')
            return false;
        compressed = true;
        i = 2;
        if (i == length)
            return true;
    }
    for (;;) {
        std::size_t j = i;
        bool dotted = false;
        while (j < length && text[j] != ':') {
            if (text[j] == '.')
                dotted = true;
            ++j;
        }
        if (dotted) {
            // A dotted IPv4 tail stands for the last two groups.
            if (j != length || !(compressed ? groups <= 5 : groups == 6))
                return false;
            return check_ipv4_text(text + i, j - i);
        }
        const std::size_t groupLength = j - i;
        if (groupLength < 1 || groupLength > 4)
            return false;
        for (std::size_t k = i; k < j; ++k) {
            if (!isHexDigit(text[k]))
                return false;
        }
        ++groups;
        // With "::" present at most 7 explicit groups fit, since the "::" must stand for at least
        // one group.
        if (groups > 8 || (compressed && groups > 7))
            return false;
        if (j == length)
            break;
        // A second "::", or one after eight groups, is rejected; a trailing "::" ends the address
        // successfully.
        if (j + 1 < length && text[j + 1] == ':') {
            if (compressed || groups == 8)
                return false;
            compressed = true;
            i = j + 2;
            if (i == length)
                return true;
            // Seven groups before a "::" with more groups after it would exceed eight.
            if (groups == 7)
                return false;
            continue;
        }
        // A single ':' must be followed by another group.
        i = j + 1;
        if (i == length || groups == 8)
            return false;
    }
    // "fe80::1" ends with compressed set and two groups and passes; without "::" exactly eight
    // groups are needed.
    return compressed || groups == 8;
}

// 44 characters ending in a single '=' is the padded base64 length of 32 bytes.
bool looks_like_key_base64(const char* text, std::size_t length) {
    if (length != 44 || text[43] != '=')
        return false;
    for (std::size_t i = 0; i < 42; ++i) {
        if (!isBase64Char(text[i]))
            return false;
    }
    // The sixteen listed characters are the base64 digits whose value is a multiple of 4, the only
    // ones allowed in position 42.
    return std::memchr("048AEIMQUYcgkosw", text[42], 16) != nullptr;
}

// *section is read to judge keys and rewritten by section headers, so it carries state from line
// to line.
void conf_line_scan_spans(ConfSpanList* list, const char* textStart, const char* line, std::size_t length,
                          int* section) {
    // tokenStart is where the current token starts, fullLength counts its characters including
    // inner and trailing blanks, and trimmedLength stops at its last non-blank.
    State state = State::none;
    std::size_t tokenStart = 0;
    std::size_t fullLength = 0;
    std::size_t trimmedLength = 0;
    int field = confFieldNone;
    std::size_t equalsAt = 0;

    // Emits the spans of the token in progress when a '#' or the line end closes it.
    auto finishToken = [&] {
        const char* token = line + tokenStart;
        switch (state) {
        case State::none:
            break;
        case State::key:
            appendAt(list, textStart, token, trimmedLength, Kind::error);
            break;
        case State::value:
            // "Key =" with no value marks the '=' itself as an error.
            if (fullLength == 0) {
                appendAt(list, textStart, line + equalsAt, 1, Kind::error);
            } else {
                appendAt(list, textStart, line + equalsAt, 1, Kind::delimiter);
                scanValue(list, textStart, token, trimmedLength, field);
            }
            break;
        case State::comment:
            appendAt(list, textStart, token, fullLength, Kind::comment);
            break;
        case State::section:
            // Headers must fill the whole trimmed token and match case-insensitively; "[peer]" is
            // accepted.
            if (trimmedLength == 6 && token_equals_key(token, 6, "[Peer]")) {
                appendAt(list, textStart, token, 6, Kind::section);
                *section = confFieldPeer;
            } else if (trimmedLength == 11 && token_equals_key(token, 11, "[Interface]")) {
                appendAt(list, textStart, token, 11, Kind::section);
                *section = confFieldInterface;
            } else {
                // An unknown header clears the section, so later keys are errors until a valid
                // header appears.
                appendAt(list, textStart, token, trimmedLength, Kind::error);
                *section = confFieldNone;
            }
            break;
        }
    };

    for (std::size_t i = 0; i < length; ++i) {
        const char c = line[i];
        // A '#' outside a comment ends the current token and runs to the line end, so values
        // cannot contain '#'.
        if (c == '#' && state != State::comment) {
            finishToken();
            state = State::comment;
            tokenStart = i;
            fullLength = 1;
            field = confFieldNone;
            continue;
        }
        if (state == State::comment) {
            ++fullLength;
            continue;
        }
        // Leading blanks move the token start forward; later blanks count in fullLength but not in
        // trimmedLength.
        if (isBlank(c)) {
            if (tokenStart == i && fullLength == 0)
                tokenStart = i + 1;
            else
                ++fullLength;
            continue;
        }
        // Only the first '=' after a key splits it; later '=' characters, such as base64 padding,
        // stay in the value.
        if (c == '=' && state == State::key) {
            const int keyField = classifyKey(line + tokenStart, trimmedLength);
            // "MTU = 1420" classifies "MTU" from its trimmed length 3 and tags it as a key only
            // inside [Interface].
            const bool inPlace = keyField != confFieldNone && sectionOfField(keyField) == *section;
            appendAt(list, textStart, line + tokenStart, trimmedLength, inPlace ? Kind::key : Kind::error);
            state = State::value;
            equalsAt = i;
            tokenStart = i + 1;
            fullLength = 0;
            trimmedLength = 0;
            field = keyField;
            continue;
        }
        // The first non-blank character decides the token type: '[' starts a section header,
        // anything else a key.
        if (state == State::none)
            state = c == '[' ? State::section : State::key;
        ++fullLength;
        trimmedLength = fullLength;
    }
    finishToken();
}

// text must be NUL-terminated. The returned array came from realloc, the caller owns it, and it
// ends with an end span at offset 0 of length SIZE_MAX.
ConfSpan* conf_text_scan_spans(const char* text) {
    ConfSpanList list{0, 0, nullptr};
    int section = confFieldNone;
    const char* lineStart = text;
    // A text ending in '\n' still scans one last empty line, which adds no spans.
    for (;;) {
        const char* lineEnd = lineStart;
        while (*lineEnd != '\0' && *lineEnd != '\n')
            ++lineEnd;
        conf_line_scan_spans(&list, text, lineStart, static_cast<std::size_t>(lineEnd - lineStart), &section);
        if (*lineEnd == '\0')
            break;
        lineStart = lineEnd + 1;
    }
    // A null return means this append failed, as it adds a span whenever allocation succeeds.
    span_list_append(&list, text, text, SIZE_MAX, ConfSpanKind::end);
    // The end span is the one append that must not be lost.
    return list.count == 0 ? nullptr : list.items;
}

// Offsets are relative to the line start and no end span is added; section is updated as in
// conf_text_scan_spans.
std::vector<ConfSpan> scanConfLine(std::string_view line, int& section) {
    ConfSpanList list{0, 0, nullptr};
    conf_line_scan_spans(&list, line.data(), line.data(), line.size(), &section);
    std::vector<ConfSpan> spans(list.items, list.items + list.count);
    std::free(list.items);
    return spans;
}

// Same spans as conf_text_scan_spans without the end span, held in a vector.
std::vector<ConfSpan> scanConfText(std::string_view text) {
    std::vector<ConfSpan> spans;
    int section = confFieldNone;
    std::size_t lineStart = 0;
    for (;;) {
        // find returns npos for the last line, which std::min turns into the text size.
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        for (ConfSpan span : scanConfLine(text.substr(lineStart, lineEnd - lineStart), section)) {
            // Line-relative offsets are shifted to offsets in the whole text.
            span.start += lineStart;
            spans.push_back(span);
        }
        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
    return spans;
}
