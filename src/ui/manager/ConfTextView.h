#pragma once

#include "ui/manager/model/ConfTextFindings.h"
#include "ui/manager/model/ConfTextTheme.h"

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>

// Colours a conf text a line at a time: each block is scanned with the section the block before
// it ended in (kept as the block state), so a keystroke re-highlights its own line and, only when
// a section header changed, the lines after it.
class ConfSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit ConfSyntaxHighlighter(QTextDocument* document);
    void setTheme(const ConfTextColorTheme& theme, const QFont& baseFont);
    const ConfTextColorTheme* theme() const { return m_theme; }

protected:
    void highlightBlock(const QString& text) override;

private:
    const ConfTextColorTheme* m_theme = nullptr;
    std::array<QTextCharFormat, kConfSpanKindCount> m_formats;
};

// The editor's conf text view. Its one source text is confText(): the document's lines joined by
// line feeds, exactly the characters the highlighter scanned. The findings and Save read that
// text too, never toPlainText() (which turns no-break spaces into spaces).
class ConfTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ConfTextView(QWidget* parent = nullptr);

    QString confText() const;
    // Replaces the whole text as one undoable edit, as if typed.
    void setConfText(const QString& text);

    const ConfTextObservables& observables() const { return m_observables; }
    bool hasError() const { return m_observables.hasError(); }
    const std::optional<QString>& privateKeyString() const { return m_observables.privateKeyString(); }
    const std::optional<QStringList>& singlePeerAllowedIPs() const {
        return m_observables.singlePeerAllowedIPs();
    }
    ConfSyntaxHighlighter* highlighter() const { return m_highlighter; }
    ConfTextAppearance appearance() const { return m_appearance; }

    // The findings of a text, from the same per-line scan the highlighter runs.
    static ConfTextFindings findingsOf(const QString& confText);

    // Pasted and dropped text: its line breaks of every kind become line feeds.
    void insertFromMimeData(const QMimeData* source) override;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Qt shows U+2028 as a line break inside one block, where the conf reader sees none: such
    // separators become real line breaks, so the lines the user sees are the lines read.
    void normalizeLineSeparators();
    void updateTheme();
    void updateFindings();

    ConfSyntaxHighlighter* m_highlighter;
    ConfTextObservables m_observables;
    ConfTextAppearance m_appearance = ConfTextAppearance::light;
    bool m_normalizeQueued = false;
};
