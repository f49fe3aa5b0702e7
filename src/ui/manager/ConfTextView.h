#pragma once

#include "ui/manager/model/ConfTextFindings.h"
#include "ui/manager/model/ConfTextTheme.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <array>
#include <optional>
#include <vector>

// The plain text layout, told by the highlighter when the colours it gave during an edit stayed
// within the lines that edit laid out anyway. Qt's text layout counts each format change as a
// change of its whole line, which makes a keystroke reach into the next line and repaint the whole
// view; told so, the layout handles the edit as if it had changed no colours at all.
class ConfTextDocumentLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    // The next change the document reports, if it holds this edit, is handled as this edit alone.
    void takeNextChangeAs(int from, int charsRemoved, int charsAdded);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Edit {
        int from;
        int removed;
        int added;
    };
    std::optional<Edit> m_edit;
};

// Colours a conf text a line at a time: each block is scanned with the section the block before
// it ended in (kept as the block state), so a keystroke re-highlights its own line and, only when
// a section header changed, the lines after it. Only blocks whose colours changed are laid out
// and repainted again; the edited block itself is laid out by the edit.
class ConfSyntaxHighlighter : public QObject {
    Q_OBJECT
public:
    explicit ConfSyntaxHighlighter(QTextDocument* document);
    ~ConfSyntaxHighlighter() override;
    void setTheme(const ConfTextColorTheme& theme, const QFont& baseFont);
    const ConfTextColorTheme* theme() const { return m_theme; }
    // Colours every block again, with one layout pass and one repaint for the whole text.
    void rehighlight();

private:
    void contentsChange(int from, int charsRemoved, int charsAdded);
    // Sets the block's formats from its text, scanned from `section` (the one the block before
    // ended in), which becomes the one it ends in. True when the formats changed; with
    // `onlyWhenChanged` false they are set without looking.
    bool highlightBlock(const QTextBlock& block, int& section, bool onlyWhenChanged);

    QTextDocument* m_document;
    const ConfTextColorTheme* m_theme = nullptr;
    // The span kinds' formats; the last one colours text outside any span.
    std::array<QTextCharFormat, kConfSpanKindCount + 1> m_formats;
    // Kinds whose formats are equal share a class, so neighbouring runs of them join as one range.
    std::array<int, kConfSpanKindCount + 1> m_formatClass{};
    ConfSpanList m_spans{0, 0, nullptr};
    QList<QTextLayout::FormatRange> m_ranges;
};

// The editor's conf text view. Its one source text is confText(): the document's lines joined by
// line feeds, exactly the characters the highlighter scanned. The findings and Save read that
// text too, never toPlainText() (which turns no-break spaces into spaces).
class ConfTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ConfTextView(QWidget* parent = nullptr);

    QString confText() const;
    // Replaces the whole text as one undoable edit, as if typed; the findings follow at once.
    void setConfText(const QString& text);
    // Replaces the text without an undo step; the findings follow at once.
    void setPlainText(const QString& text);

    // The findings of the whole text. While the user types they are taken again once typing
    // pauses; reading them takes them at once when the text changed since.
    const ConfTextObservables& observables() const;
    bool hasError() const { return observables().hasError(); }
    const std::optional<QString>& privateKeyString() const { return observables().privateKeyString(); }
    const std::optional<QStringList>& singlePeerAllowedIPs() const {
        return observables().singlePeerAllowedIPs();
    }
    // How long typing must pause before the findings are taken again.
    static constexpr int kFindingsPauseMs = 150;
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
    void updateFindings() const;

    ConfSyntaxHighlighter* m_highlighter;
    mutable ConfTextObservables m_observables;
    mutable bool m_findingsStale = false;
    QTimer m_findingsPause;
    ConfTextAppearance m_appearance = ConfTextAppearance::light;
    bool m_normalizeQueued = false;
};
