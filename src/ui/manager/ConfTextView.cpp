#include "ui/manager/ConfTextView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

void ConfTextDocumentLayout::takeNextChangeAs(int from, int charsRemoved, int charsAdded) {
    m_edit = Edit{from, charsRemoved, charsAdded};
}

void ConfTextDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    const std::optional<Edit> edit = std::exchange(m_edit, std::nullopt);
    // The change reported covers the edit and the lines whose colours changed with it.
    if (edit && edit->from >= from && edit->from + edit->added <= from + charsAdded) {
        QPlainTextDocumentLayout::documentChanged(edit->from, edit->removed, edit->added);
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

ConfSyntaxHighlighter::ConfSyntaxHighlighter(QTextDocument* document)
    : QObject(document), m_document(document) {
    connect(document, &QTextDocument::contentsChange, this, &ConfSyntaxHighlighter::contentsChange);
}

void ConfSyntaxHighlighter::setTheme(const ConfTextColorTheme& theme, const QFont& baseFont) {
    m_theme = &theme;
    for (int i = 0; i < kConfSpanKindCount; ++i) {
        const auto kind = static_cast<ConfSpanKind>(i);
        QTextCharFormat format;
        const ConfSpanStyle style = confSpanStyle(kind);
        QFont font = baseFont;
        font.setBold(style.font == ConfSpanStyle::Font::bold);
        font.setItalic(style.font == ConfSpanStyle::Font::italic);
        if (style.font != ConfSpanStyle::Font::none)
            format.setFont(font);
        format.setFontUnderline(style.underline);
        format.setForeground(QColor::fromRgb(theme.color(kind)));
        m_formats[static_cast<std::size_t>(i)] = format;
    }
    QTextCharFormat outside;
    outside.setForeground(QColor::fromRgb(theme.defaultColor));
    m_formats[kConfSpanKindCount] = outside;
    for (std::size_t i = 0; i < m_formats.size(); ++i) {
        std::size_t first = 0;
        while (!(m_formats[first] == m_formats[i]))
            ++first;
        m_formatClass[i] = static_cast<int>(first);
    }
    rehighlight();
}

void ConfSyntaxHighlighter::rehighlight() {
    if (!m_theme)
        return;
    // Every block gets its formats anew: comparing them first would cost more than setting them.
    int section = confFieldNone;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        highlightBlock(block, section, false);
    // One layout pass and one repaint for the whole text, not one per block.
    m_document->markContentsDirty(0, m_document->characterCount());
}

void ConfSyntaxHighlighter::contentsChange(int from, int charsRemoved, int charsAdded) {
    if (!m_theme)
        return;
    QTextBlock block = m_document->findBlock(from);
    if (!block.isValid())
        return;
    const QTextBlock last = m_document->findBlock(from + charsAdded + (charsRemoved > 0 ? 1 : 0));
    const int endPosition = last.isValid() ? last.position() + last.length() : m_document->characterCount();
    // The blocks the document lays out again for this change anyway.
    const QTextBlock laidOut = m_document->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));
    const int laidOutEnd = laidOut.isValid() ? laidOut.position() : m_document->characterCount();
    bool nextToo = false;
    bool beyond = false;
    while (block.isValid() && (block.position() < endPosition || nextToo)) {
        const int stateBefore = block.userState();
        const QTextBlock previous = block.previous();
        int section = previous.isValid() ? previous.userState() : confFieldNone;
        // New formats mark their block changed; beyond the edit's own lines that widens the change.
        if (highlightBlock(block, section, true) && block.position() > laidOutEnd)
            beyond = true;
        // A changed section reaches into the next line.
        nextToo = block.userState() != stateBefore;
        block = block.next();
    }
    if (!beyond) {
        if (auto* layout = qobject_cast<ConfTextDocumentLayout*>(m_document->documentLayout()))
            layout->takeNextChangeAs(from, charsRemoved, charsAdded);
    }
}

ConfSyntaxHighlighter::~ConfSyntaxHighlighter() {
    std::free(m_spans.items);
}

bool ConfSyntaxHighlighter::highlightBlock(const QTextBlock& block, int& section, bool onlyWhenChanged) {
    if (section != confFieldInterface && section != confFieldPeer)
        section = confFieldNone;

    const QString text = block.text();
    const QByteArray utf8 = text.toUtf8();
    // The span storage is kept from line to line.
    m_spans.count = 0;
    if (!utf8.isEmpty())
        conf_line_scan_spans(&m_spans, utf8.constData(), utf8.constData(),
                             static_cast<std::size_t>(utf8.size()), &section);
    QTextBlock(block).setUserState(section);

    // Spans count UTF-8 bytes; the layout counts UTF-16 units. Text of ASCII alone needs no walk.
    const bool sameOffsets = utf8.size() == text.size();
    std::size_t byte = 0;
    int unit = 0;
    auto unitAt = [&](std::size_t target) {
        if (sameOffsets)
            return static_cast<int>(std::min<std::size_t>(target, static_cast<std::size_t>(utf8.size())));
        for (; byte < target && byte < static_cast<std::size_t>(utf8.size()); ++byte) {
            const auto c = static_cast<unsigned char>(utf8[static_cast<qsizetype>(byte)]);
            if ((c & 0xC0) != 0x80)
                unit += c >= 0xF0 ? 2 : 1;
        }
        return unit;
    };

    // Runs of equal formats, as one range each; text outside the spans takes the default colour.
    m_ranges.clear();
    int lastClass = -1;
    auto append = [&](int start, int end, std::size_t format) {
        if (end <= start)
            return;
        const int formatClass = m_formatClass[format];
        if (!m_ranges.isEmpty() && formatClass == lastClass &&
            m_ranges.last().start + m_ranges.last().length == start) {
            m_ranges.last().length += end - start;
            return;
        }
        m_ranges.append(QTextLayout::FormatRange{start, end - start, m_formats[format]});
        lastClass = formatClass;
    };
    const int length = static_cast<int>(text.size());
    int position = 0;
    for (const ConfSpan& span : std::span(m_spans.items, m_spans.count)) {
        const int start = qMin(unitAt(span.start), length);
        const int end = qMin(unitAt(span.start + span.length), length);
        append(position, start, kConfSpanKindCount);
        append(start, end, static_cast<std::size_t>(span.kind));
        position = qMax(position, end);
    }
    append(position, length, kConfSpanKindCount);

    QTextLayout* layout = block.layout();
    const int preeditStart = layout->preeditAreaPosition();
    const int preeditLength = static_cast<int>(layout->preeditAreaText().size());
    if (preeditLength != 0) {
        // Text being composed keeps the formats of its composition; the rest moves past it.
        QList<QTextLayout::FormatRange> ranges;
        for (const QTextLayout::FormatRange& range : layout->formats()) {
            if (range.start >= preeditStart && range.start + range.length <= preeditStart + preeditLength)
                ranges.append(range);
        }
        for (QTextLayout::FormatRange range : std::as_const(m_ranges)) {
            if (range.start >= preeditStart)
                range.start += preeditLength;
            else if (range.start + range.length >= preeditStart)
                range.length += preeditLength;
            ranges.append(range);
        }
        m_ranges = ranges;
    }
    if (onlyWhenChanged && m_ranges == layout->formats())
        return false;
    layout->setFormats(m_ranges);
    return true;
}

ConfTextView::ConfTextView(QWidget* parent) : QPlainTextEdit(parent) {
    auto* confDocument = new QTextDocument(this);
    confDocument->setDocumentLayout(new ConfTextDocumentLayout(confDocument));
    confDocument->setDefaultFont(font());
    setDocument(confDocument);
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setMinimumWidth(120);
    m_highlighter = new ConfSyntaxHighlighter(document());
    updateTheme();
    m_findingsPause.setSingleShot(true);
    m_findingsPause.setInterval(kFindingsPauseMs);
    connect(&m_findingsPause, &QTimer::timeout, this, [this] {
        if (m_findingsStale)
            updateFindings();
    });
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        m_findingsStale = true;
        m_findingsPause.start();
    });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (added <= 0 || m_normalizeQueued)
            return;
        for (QTextBlock block = document()->findBlock(position);
             block.isValid() && block.position() <= position + added; block = block.next()) {
            if (block.text().contains(QChar::LineSeparator)) {
                // Not while Qt is still reporting this change.
                m_normalizeQueued = true;
                QTimer::singleShot(0, this, &ConfTextView::normalizeLineSeparators);
                return;
            }
        }
    });
}

void ConfTextView::normalizeLineSeparators() {
    m_normalizeQueued = false;
    QTextCursor cursor(document());
    bool editing = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            if (text.at(i) != QChar::LineSeparator)
                continue;
            if (!editing) {
                cursor.joinPreviousEditBlock();
                editing = true;
            }
            cursor.setPosition(block.position() + static_cast<int>(i));
            cursor.setPosition(block.position() + static_cast<int>(i) + 1, QTextCursor::KeepAnchor);
            cursor.insertBlock();
        }
    }
    if (editing)
        cursor.endEditBlock();
}

void ConfTextView::keyPressEvent(QKeyEvent* event) {
    // Shift+Return would insert a line separator; a conf line ends with a real line break.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        textCursor().insertBlock();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ConfTextView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText())
        return QPlainTextEdit::insertFromMimeData(source);
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    text.replace(QChar::LineSeparator, QChar(u'\n'));
    text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    textCursor().insertText(text);
}

QString ConfTextView::confText() const {
    QString text;
    text.reserve(document()->characterCount());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            text.append(QLatin1Char('\n'));
        text.append(block.text());
    }
    return text;
}

void ConfTextView::setConfText(const QString& text) {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    updateFindings();
}

void ConfTextView::setPlainText(const QString& text) {
    QPlainTextEdit::setPlainText(text);
    updateFindings();
}

const ConfTextObservables& ConfTextView::observables() const {
    if (m_findingsStale)
        updateFindings();
    return m_observables;
}

ConfTextFindings ConfTextView::findingsOf(const QString& confText) {
    const QByteArray utf8 = confText.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::vector<ConfSpan> spans;
    int section = confFieldNone;
    std::size_t lineStart = 0;
    while (lineStart <= view.size()) {
        std::size_t lineEnd = view.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = view.size();
        for (ConfSpan span : scanConfLine(view.substr(lineStart, lineEnd - lineStart), section)) {
            span.start += lineStart;
            spans.push_back(span);
        }
        lineStart = lineEnd + 1;
    }
    spans.push_back(ConfSpan{ConfSpanKind::end, 0, SIZE_MAX});
    return evaluateConfSpans(view, spans.data());
}

void ConfTextView::updateFindings() const {
    // Cleared first: an observer that reads the findings again gets these.
    m_findingsStale = false;
    m_observables.update(findingsOf(confText()));
}

void ConfTextView::updateTheme() {
    m_appearance = palette().color(QPalette::Base).lightness() < 128 ? ConfTextAppearance::dark
                                                                     : ConfTextAppearance::light;
    m_highlighter->setTheme(confTextColorTheme(m_appearance), font());
}

void ConfTextView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateTheme();
}
