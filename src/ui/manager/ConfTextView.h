#pragma once

#include "ui/manager/model/ConfTextFindings.h"
#include "ui/manager/model/ConfTextTheme.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// The plain text layout, told by the highlighter when the colours it gave during an edit stayed
// within the lines that edit laid out anyway. Qt's text layout counts each format change as a
// change of its whole line, which makes a keystroke reach into the next line and repaint the whole
// view; told so, the layout handles the edit as if it had changed no colours at all.
// It also asks, before it measures or lays out a line, that the line have its colours: a long
// text is coloured from the lines on screen out, and no line is shown before it is coloured.
class ConfTextDocumentLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    // The next change the document reports, if it holds this edit, is handled as this edit alone.
    void takeNextChangeAs(int from, int charsRemoved, int charsAdded);
    // Colours set on the lines from `from` to `from + length` outside any edit: the layouts of
    // those lines were dropped with their old formats and the view repaints them where it shows
    // them, so this change, reported through markContentsDirty, needs nothing further.
    void reportColoursOnly(int from, int length);
    // Called with each line about to be measured or laid out; null for none.
    void setBeforeLayout(std::function<void(const QTextBlock&)> beforeLayout) {
        m_beforeLayout = std::move(beforeLayout);
    }
    // While the document's change is being handled: colours set then are part of it.
    bool handlingChange() const { return m_handlingChange; }
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Edit {
        int from;
        int removed;
        int added;
    };
    std::optional<Edit> m_edit;
    std::optional<Edit> m_coloursOnly;
    std::function<void(const QTextBlock&)> m_beforeLayout;
    bool m_handlingChange = false;
};

// Colours a conf text a line at a time: each block is scanned with the section the block before
// it ended in (kept in the block state), so a keystroke re-highlights its own line and, only when
// a section header changed, the lines after it. Only blocks whose colours changed are laid out
// and repainted again; the edited block itself is laid out by the edit.
//
// A text of more than kColourAtOnceLines lines is coloured lazily when it changes as a whole (new
// colours, a new text, a long paste): the sections of its lines are settled at once, which is a
// cheap pass over the section headers, but each line gets its colours only when the layout is
// about to measure or show it, or from the event loop in short chunks while the view is shown.
// The block state holds the section and the colouring generation the line was coloured in; a
// line of an older generation is due.
class ConfSyntaxHighlighter : public QObject {
    Q_OBJECT
public:
    explicit ConfSyntaxHighlighter(QTextDocument* document);
    ~ConfSyntaxHighlighter() override;
    void setTheme(const ConfTextColorTheme& theme, const QFont& baseFont);
    const ConfTextColorTheme* theme() const { return m_theme; }
    // Colours every block again: at once for a short text, else as described above.
    void rehighlight();
    // Gives every line that is still due its colours now.
    void colourAll();
    // Whether some lines may still be due.
    bool colouringPending() const { return m_dueFrom >= 0; }
    // Whether the due lines are coloured from the event loop; the view allows it while shown.
    // After a change that made lines due, that waits for the view's next paint: the lines it
    // shows come first.
    void setColourInBackground(bool allowed);
    void viewPainted();
    // Whether the event loop is colouring due lines now.
    bool coloursInBackground() const { return m_chunkTimer.isActive(); }

    static constexpr int kColourAtOnceLines = 2000;
    // About this long is spent in one chunk of background colouring, so that input and paints
    // wait little for it.
    static constexpr int kChunkMicroseconds = 1000;
    // When the layout needs a due line, this many lines from it are coloured together.
    static constexpr int kAheadLines = 128;

signals:
    // Every line has its colours.
    void colouringFinished();

private:
    // The lines whose formats were set outside an edit, from the first one's start to the last
    // one's end (looked up once: a block's position is a walk through the document).
    struct Coloured {
        int from = -1;
        QTextBlock last;
        void add(const QTextBlock& block);
    };
    // A run of one format in a line, in UTF-16 units.
    struct Run {
        int start;
        int length;
        int format;
    };

    void contentsChange(int from, int charsRemoved, int charsAdded);
    // Sets the block's formats from its text, scanned from `section` (the one the block before
    // ended in), which becomes the one it ends in. True when the formats changed; with
    // `onlyWhenChanged` false they are set without looking.
    bool highlightBlock(const QTextBlock& block, int& section, bool onlyWhenChanged);
    // Settles the sections of the blocks from `block` up to `endPosition` and on while a
    // section changes, and marks them due.
    void settleSections(QTextBlock block, int endPosition);
    bool isDue(const QTextBlock& block) const;
    // Colours the block if it is due; its section is taken from the block before.
    void colourIfDue(const QTextBlock& block, Coloured& coloured);
    void beforeLayout(const QTextBlock& block);
    void colourChunk();
    // Tells the layout about colours set outside an edit.
    void report(const Coloured& coloured);
    void markDueFrom(int position);
    void updateChunkTimer();

    QTextDocument* m_document;
    const ConfTextColorTheme* m_theme = nullptr;
    // The span kinds' formats; the last one colours text outside any span. Once a format has been
    // set on a line, it is replaced by the document's own shared copy, so that setting it again
    // finds it in the document's formats by identity instead of comparing every property.
    std::array<QTextCharFormat, kConfSpanKindCount + 1> m_formats;
    std::array<bool, kConfSpanKindCount + 1> m_formatShared{};
    // Kinds whose formats are equal share a class, so neighbouring runs of them join as one range.
    std::array<int, kConfSpanKindCount + 1> m_formatClass{};
    ConfSpanList m_spans{0, 0, nullptr};
    std::vector<Run> m_runs;
    QList<QTextLayout::FormatRange> m_ranges;
    // The colouring generation; lines coloured in an older one are due.
    int m_generation = 1;
    // Every line before this position has its colours; -1 when none is due.
    int m_dueFrom = -1;
    // The document's lines changed while there was no theme: their sections are unknown.
    bool m_sectionsUnknown = false;
    bool m_backgroundAllowed = false;
    bool m_awaitingPaint = false;
    QTimer m_chunkTimer;
    QPointer<ConfTextDocumentLayout> m_layout;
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
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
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
