/*
 * Turns the scanner's byte spans into editor highlights and findings. analyzeConfText scans the
 * whole text once through the C scanner. utf16Highlights maps each byte span to a UTF-16 range of
 * the QString, and evaluateConfSpans walks the same end-terminated array for errors, the
 * PrivateKey value and the single peer's lists. highlightConfLine does the same for one
 * syntax-highlighter block, and ConfTextObservables::update publishes findings with a signal only
 * on change.
 */
#include "ui/manager/model/ConfTextFindings.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

QString spanText(std::string_view utf8, const ConfSpan& span) {
    // Span offsets index the UTF-8 bytes, not the QString.
    return QString::fromUtf8(utf8.data() + span.start, static_cast<qsizetype>(span.length));
}

// The key whose value `spans[i]` is: a value follows its key span and the "=" delimiter.
bool isValueOfKey(std::string_view utf8, const ConfSpan* spans, std::size_t i, const char* keyName) {
    if (i < 2 || spans[i - 1].kind != ConfSpanKind::delimiter)
        return false;
    const ConfSpan& keySpan = spans[i - 2];
    // A key span marked as an error still names its value, so a PrivateKey value is recognised
    // even when its key line is flagged.
    if (keySpan.kind != ConfSpanKind::key && keySpan.kind != ConfSpanKind::error)
        return false;
    return token_equals_key(utf8.data() + keySpan.start, keySpan.length, keyName);
}

void resetSinglePeer(ConfTextFindings& findings) {
    findings.hasOnePeer = false;
    findings.lastOnePeerAllowedIPs.clear();
    findings.lastOnePeerDNSServers.clear();
    findings.lastOnePeerHasPublicKey = false;
}

// Records the one peer's lists; a second peer or any error leaves everything reset.
void evaluateSinglePeer(std::string_view utf8, const ConfSpan* spans, ConfTextFindings& findings) {
    resetSinglePeer(findings);
    // The most recent key; address spans are attributed to it.
    enum class ListKey { none, dns, allowedIPs } listKey = ListKey::none;
    for (std::size_t i = 0; spans[i].kind != ConfSpanKind::end; ++i) {
        const ConfSpan& span = spans[i];
        switch (span.kind) {
        case ConfSpanKind::section:
            // The span includes the brackets, and the compare ignores case, so "[Peer]" matches.
            if (spanText(utf8, span).toLower() == QLatin1String("[peer]")) {
                if (findings.hasOnePeer) {
                    resetSinglePeer(findings);
                    return;
                }
                findings.hasOnePeer = true;
            }
            break;
        case ConfSpanKind::key: {
            // Any other key clears listKey, so Address or Endpoint addresses are not taken as DNS
            // servers or allowed IPs.
            const QString key = spanText(utf8, span).toLower();
            listKey = key == QLatin1String("dns")          ? ListKey::dns
                      : key == QLatin1String("allowedips") ? ListKey::allowedIPs
                                                           : ListKey::none;
            break;
        }
        case ConfSpanKind::publicKey:
            findings.lastOnePeerHasPublicKey = true;
            break;
        case ConfSpanKind::address:
            if (listKey == ListKey::dns) {
                findings.lastOnePeerDNSServers.append(spanText(utf8, span));
            } else if (listKey == ListKey::allowedIPs) {
                QString entry = spanText(utf8, span);
                if (spans[i + 1].kind == ConfSpanKind::delimiter &&
                    spans[i + 2].kind == ConfSpanKind::cidrPrefix)
                    entry += spanText(utf8, spans[i + 1]) + spanText(utf8, spans[i + 2]);
                findings.lastOnePeerAllowedIPs.append(entry);
            }
            break;
        case ConfSpanKind::error:
            resetSinglePeer(findings);
            return;
        default:
            break;
        }
    }
}

} // namespace

std::optional<QStringList> ConfTextFindings::singlePeerAllowedIPs() const {
    if (privateKeyString && hasOnePeer && !hasError && lastOnePeerHasPublicKey)
        return lastOnePeerAllowedIPs;
    return std::nullopt;
}

ConfTextFindings evaluateConfSpans(std::string_view utf8, const ConfSpan* spans) {
    ConfTextFindings findings;
    // Each matching PrivateKey value overwrites the last one, so the last one wins.
    for (std::size_t i = 0; spans[i].kind != ConfSpanKind::end; ++i) {
        if (spans[i].kind == ConfSpanKind::error)
            findings.hasError = true;
        else if (spans[i].kind == ConfSpanKind::privateKey && isValueOfKey(utf8, spans, i, "PrivateKey"))
            findings.privateKeyString = spanText(utf8, spans[i]);
    }
    evaluateSinglePeer(utf8, spans, findings);
    return findings;
}

QList<ConfTextHighlight> utf16Highlights(std::string_view utf8, const ConfSpan* spans) {
    QList<ConfTextHighlight> out;
    std::size_t byte = 0;
    qsizetype unit = 0;
    // UTF-16 units before byte `target`; spans come in order, so the walk never goes back.
    auto advanceTo = [&](std::size_t target) {
        // Counts one unit per byte that is not a continuation byte, and two for a four-byte lead,
        // which becomes a surrogate pair. Example: "é=" is three bytes and two units. The size
        // bound stops a span that runs past the text.
        for (; byte < target && byte < utf8.size(); ++byte) {
            const auto c = static_cast<unsigned char>(utf8[byte]);
            if ((c & 0xC0) != 0x80)
                unit += c >= 0xF0 ? 2 : 1;
        }
        return unit;
    };
    for (const ConfSpan* s = spans; s->kind != ConfSpanKind::end; ++s) {
        const qsizetype start = advanceTo(s->start);
        const qsizetype end = advanceTo(s->start + s->length);
        out.append(ConfTextHighlight{s->kind, start, end - start});
    }
    return out;
}

QList<ConfTextHighlight> highlightConfLine(const QString& line, int& section) {
    // Any other incoming state, such as an unset block state, starts as outside any section.
    if (section != confFieldInterface && section != confFieldPeer)
        section = confFieldNone;
    const QByteArray utf8 = line.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::vector<ConfSpan> spans = scanConfLine(view, section);
    // utf16Highlights stops at the end span, so one must terminate the array.
    spans.push_back(ConfSpan{ConfSpanKind::end, 0, SIZE_MAX});
    return utf16Highlights(view, spans.data());
}

ConfTextAnalysis analyzeConfText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // free matches the C allocator the scanner uses. A null result means even the end span could
    // not be stored.
    std::unique_ptr<ConfSpan, decltype(&std::free)> spans(conf_text_scan_spans(utf8.constData()), &std::free);
    if (!spans)
        qFatal("Out of memory while highlighting the configuration text");
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    return ConfTextAnalysis{utf16Highlights(view, spans.get()), evaluateConfSpans(view, spans.get())};
}

void ConfTextObservables::update(const ConfTextFindings& findings) {
    if (m_hasError != findings.hasError) {
        m_hasError = findings.hasError;
        emit hasErrorChanged();
    }
    if (m_privateKeyString != findings.privateKeyString) {
        m_privateKeyString = findings.privateKeyString;
        emit privateKeyStringChanged();
    }
    // The optional is compared as a whole, so a change between nothing and an empty list also
    // emits the signal.
    const std::optional<QStringList> allowedIPs = findings.singlePeerAllowedIPs();
    if (m_singlePeerAllowedIPs != allowedIPs) {
        m_singlePeerAllowedIPs = allowedIPs;
        emit singlePeerAllowedIPsChanged();
    }
}
