#pragma once

#include "ui/manager/core/ConfHighlighter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

// A span as a range of UTF-16 units of the QString it came from.
struct ConfTextHighlight {
    ConfSpanKind kind;
    qsizetype start;
    qsizetype length;
    friend bool operator==(const ConfTextHighlight&, const ConfTextHighlight&) = default;
};

// What the editor learns from one highlighting of its text.
struct ConfTextFindings {
    bool hasError = false;
    // The value of the last PrivateKey line when it is key text. Only that key: the header
    // protection key is a private key too, but its public key is not the one a server needs.
    std::optional<QString> privateKeyString;
    bool hasOnePeer = false;
    QStringList lastOnePeerAllowedIPs;
    QStringList lastOnePeerDNSServers;
    bool lastOnePeerHasPublicKey = false;

    // The one peer's AllowedIPs when the text has a private key, exactly one peer with a public key
    // and no error; nothing otherwise.
    std::optional<QStringList> singlePeerAllowedIPs() const;
};

// Findings from the spans of `utf8` (an array ended by the end span).
ConfTextFindings evaluateConfSpans(std::string_view utf8, const ConfSpan* spans);

struct ConfTextAnalysis {
    QList<ConfTextHighlight> highlights;
    ConfTextFindings findings;
};

// One whole-text highlighting. Text after a NUL character is not scanned.
ConfTextAnalysis analyzeConfText(const QString& text);

// One line's highlights for a QSyntaxHighlighter block: `section` comes in as the previous block's
// state (confFieldNone for the first block, or when the state is unset) and goes out as this
// block's. Concatenated over the lines of a text, these are the highlights of analyzeConfText.
QList<ConfTextHighlight> highlightConfLine(const QString& line, int& section);

// Byte ranges of `utf8` as UTF-16 ranges of the same text; the spans must be in text order.
QList<ConfTextHighlight> utf16Highlights(std::string_view utf8, const ConfSpan* spans);

// The text view's three observable findings. Each is written, and its signal emitted, only when
// its value changes.
class ConfTextObservables : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool hasError() const { return m_hasError; }
    const std::optional<QString>& privateKeyString() const { return m_privateKeyString; }
    const std::optional<QStringList>& singlePeerAllowedIPs() const { return m_singlePeerAllowedIPs; }

    void update(const ConfTextFindings& findings);

signals:
    void hasErrorChanged();
    void privateKeyStringChanged();
    void singlePeerAllowedIPsChanged();

private:
    bool m_hasError = false;
    std::optional<QString> m_privateKeyString;
    std::optional<QStringList> m_singlePeerAllowedIPs;
};
