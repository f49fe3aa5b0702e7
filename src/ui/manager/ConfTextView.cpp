#include "ui/manager/ConfTextView.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

namespace {

// A block's state: the section its line ends in, and above it the colouring generation the line
// was coloured in (0: due whatever the generation). A new block's state is -1.
constexpr int kSectionBits = 6;
constexpr int kSectionMask = (1 << kSectionBits) - 1;
constexpr int kLastGeneration = INT_MAX >> kSectionBits;
static_assert(confFieldNone <= kSectionMask);

int sectionOfState(int state) {
    return state < 0 ? confFieldNone : state & kSectionMask;
}
int blockState(int section, int generation) {
    return section | (generation << kSectionBits);
}
int normalizedSection(int section) {
    return section == confFieldInterface || section == confFieldPeer ? section : confFieldNone;
}

} // namespace

void ConfTextDocumentLayout::takeNextChangeAs(int from, int charsRemoved, int charsAdded) {
    m_edit = Edit{from, charsRemoved, charsAdded};
}

void ConfTextDocumentLayout::reportColoursOnly(int from, int length) {
    m_coloursOnly = Edit{from, length, length};
    document()->markContentsDirty(from, length);
    // Unused when the document was still reporting a change: the colours then join that change.
    m_coloursOnly.reset();
}

QRectF ConfTextDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    if (m_beforeLayout && block.isValid())
        m_beforeLayout(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void ConfTextDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (m_coloursOnly && m_coloursOnly->from == from && m_coloursOnly->removed == charsRemoved &&
        m_coloursOnly->added == charsAdded) {
        // Setting the formats dropped those lines' layouts already; they are laid out again when
        // measured or shown. Their pixels are stale only where a repaint is due anyway: a line is
        // never painted before it is coloured, and whatever made it due asked for a repaint.
        m_coloursOnly.reset();
        return;
    }
    const QScopedValueRollback handling(m_handlingChange, true);
    const std::optional<Edit> edit = std::exchange(m_edit, std::nullopt);
    // The change reported covers the edit and the lines whose colours changed with it.
    if (edit && edit->from >= from && edit->from + edit->added <= from + charsAdded) {
        QPlainTextDocumentLayout::documentChanged(edit->from, edit->removed, edit->added);
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

ConfSyntaxHighlighter::ConfSyntaxHighlighter(QTextDocument* document)
    : QObject(document), m_document(document),
      m_layout(qobject_cast<ConfTextDocumentLayout*>(document->documentLayout())) {
    connect(document, &QTextDocument::contentsChange, this, &ConfSyntaxHighlighter::contentsChange);
    if (m_layout)
        m_layout->setBeforeLayout([this](const QTextBlock& block) { beforeLayout(block); });
    m_chunkTimer.setInterval(0);
    connect(&m_chunkTimer, &QTimer::timeout, this, &ConfSyntaxHighlighter::colourChunk);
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
    m_formatShared.fill(false);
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
    if (m_document->blockCount() <= kColourAtOnceLines) {
        // Every block gets its formats anew: comparing them first would cost more than setting them.
        int section = confFieldNone;
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
            highlightBlock(block, section, false);
        m_sectionsUnknown = false;
        m_dueFrom = -1;
        updateChunkTimer();
        // One layout pass and one repaint for the whole text, not one per block.
        m_document->markContentsDirty(0, m_document->characterCount());
        return;
    }
    if (m_sectionsUnknown) {
        settleSections(m_document->begin(), m_document->characterCount());
        m_sectionsUnknown = false;
    }
    if (++m_generation > kLastGeneration) {
        // Lines of the first generations would pass for coloured: all are marked due instead.
        m_generation = 1;
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
            block.setUserState(blockState(sectionOfState(block.userState()), 0));
    }
    m_awaitingPaint = true;
    markDueFrom(0);
    // The lines shown are coloured as they are painted again.
    if (m_layout)
        emit m_layout->update();
}

void ConfSyntaxHighlighter::colourAll() {
    if (m_dueFrom < 0)
        return;
    Coloured coloured;
    for (QTextBlock block = m_document->findBlock(m_dueFrom); block.isValid(); block = block.next())
        colourIfDue(block, coloured);
    report(coloured);
    m_dueFrom = -1;
    updateChunkTimer();
    emit colouringFinished();
}

void ConfSyntaxHighlighter::setColourInBackground(bool allowed) {
    m_backgroundAllowed = allowed;
    updateChunkTimer();
}

void ConfSyntaxHighlighter::viewPainted() {
    if (!m_awaitingPaint)
        return;
    m_awaitingPaint = false;
    updateChunkTimer();
}

void ConfSyntaxHighlighter::updateChunkTimer() {
    if (m_backgroundAllowed && !m_awaitingPaint && m_dueFrom >= 0) {
        if (!m_chunkTimer.isActive())
            m_chunkTimer.start();
    } else {
        m_chunkTimer.stop();
    }
}

void ConfSyntaxHighlighter::markDueFrom(int position) {
    m_dueFrom = m_dueFrom < 0 ? position : qMin(m_dueFrom, position);
    updateChunkTimer();
}

bool ConfSyntaxHighlighter::isDue(const QTextBlock& block) const {
    const int state = block.userState();
    return state < 0 || (state >> kSectionBits) != m_generation;
}

void ConfSyntaxHighlighter::Coloured::add(const QTextBlock& block) {
    if (from < 0)
        from = block.position();
    last = block;
}

void ConfSyntaxHighlighter::colourIfDue(const QTextBlock& block, Coloured& coloured) {
    if (!isDue(block))
        return;
    const QTextBlock previous = block.previous();
    int section = previous.isValid() ? sectionOfState(previous.userState()) : confFieldNone;
    if (highlightBlock(block, section, true))
        coloured.add(block);
}

void ConfSyntaxHighlighter::report(const Coloured& coloured) {
    if (coloured.from < 0)
        return;
    const int length = coloured.last.position() + coloured.last.length() - coloured.from;
    if (m_layout)
        m_layout->reportColoursOnly(coloured.from, length);
    else
        m_document->markContentsDirty(coloured.from, length);
}

void ConfSyntaxHighlighter::beforeLayout(const QTextBlock& block) {
    if (m_dueFrom < 0 || !m_theme || block.position() < m_dueFrom || !isDue(block))
        return;
    // The lines after it are most likely shown or scrolled to next: they are coloured together.
    Coloured coloured;
    QTextBlock next = block;
    for (int i = 0; i < kAheadLines && next.isValid(); ++i, next = next.next())
        colourIfDue(next, coloured);
    // Within a change the layout is handling, the colours are part of that change.
    if (!m_layout || !m_layout->handlingChange())
        report(coloured);
}

void ConfSyntaxHighlighter::colourChunk() {
    if (m_dueFrom < 0 || !m_theme) {
        m_chunkTimer.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    Coloured coloured;
    QTextBlock block = m_document->findBlock(m_dueFrom);
    for (int count = 1; block.isValid(); ++count) {
        colourIfDue(block, coloured);
        block = block.next();
        if (count % 16 == 0 && clock.nsecsElapsed() >= kChunkMicroseconds * 1000)
            break;
    }
    report(coloured);
    if (block.isValid()) {
        m_dueFrom = block.position();
        return;
    }
    m_dueFrom = -1;
    updateChunkTimer();
    emit colouringFinished();
}

void ConfSyntaxHighlighter::settleSections(QTextBlock block, int endPosition) {
    const QTextBlock previous = block.previous();
    int section = previous.isValid() ? sectionOfState(previous.userState()) : confFieldNone;
    bool carried = true;
    while (block.isValid() && (block.position() < endPosition || carried)) {
        const int before = block.userState();
        // Only a line whose first character past the blanks opens a bracket sets the section.
        const QString text = block.text();
        qsizetype i = 0;
        while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
            ++i;
        if (i < text.size() && text.at(i) == u'[') {
            const QByteArray utf8 = text.toUtf8();
            m_spans.count = 0;
            conf_line_scan_spans(&m_spans, utf8.constData(), utf8.constData(),
                                 static_cast<std::size_t>(utf8.size()), &section);
        }
        section = normalizedSection(section);
        block.setUserState(blockState(section, 0));
        carried = before < 0 || sectionOfState(before) != section;
        block = block.next();
    }
}

void ConfSyntaxHighlighter::contentsChange(int from, int charsRemoved, int charsAdded) {
    if (!m_theme) {
        m_sectionsUnknown = true;
        return;
    }
    QTextBlock block = m_document->findBlock(from);
    if (!block.isValid())
        return;
    // The lines from the change on may have moved: the due ones among them are looked for again.
    if (m_dueFrom > block.position())
        m_dueFrom = block.position();
    const QTextBlock last = m_document->findBlock(from + charsAdded + (charsRemoved > 0 ? 1 : 0));
    const int endPosition = last.isValid() ? last.position() + last.length() : m_document->characterCount();
    const int lastNumber = last.isValid() ? last.blockNumber() : m_document->blockCount() - 1;
    if (lastNumber - block.blockNumber() >= kColourAtOnceLines) {
        // A long change is coloured as it is shown; the layout handles it as Qt reports it.
        settleSections(block, endPosition);
        m_awaitingPaint = true;
        markDueFrom(block.position());
        return;
    }
    // The blocks the document lays out again for this change anyway.
    const QTextBlock laidOut = m_document->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));
    const int laidOutEnd = laidOut.isValid() ? laidOut.position() : m_document->characterCount();
    bool nextToo = false;
    bool beyond = false;
    while (block.isValid() && (block.position() < endPosition || nextToo)) {
        const int stateBefore = block.userState();
        const QTextBlock previous = block.previous();
        int section = previous.isValid() ? sectionOfState(previous.userState()) : confFieldNone;
        // New formats mark their block changed; beyond the edit's own lines that widens the change.
        if (highlightBlock(block, section, true) && block.position() > laidOutEnd)
            beyond = true;
        // A changed section reaches into the next line.
        nextToo = stateBefore < 0 || sectionOfState(stateBefore) != sectionOfState(block.userState());
        block = block.next();
    }
    if (!beyond && m_layout)
        m_layout->takeNextChangeAs(from, charsRemoved, charsAdded);
}

ConfSyntaxHighlighter::~ConfSyntaxHighlighter() {
    if (m_layout)
        m_layout->setBeforeLayout({});
    std::free(m_spans.items);
}

bool ConfSyntaxHighlighter::highlightBlock(const QTextBlock& block, int& section, bool onlyWhenChanged) {
    section = normalizedSection(section);

    const QString text = block.text();
    const QByteArray utf8 = text.toUtf8();
    // The span storage is kept from line to line.
    m_spans.count = 0;
    if (!utf8.isEmpty())
        conf_line_scan_spans(&m_spans, utf8.constData(), utf8.constData(),
                             static_cast<std::size_t>(utf8.size()), &section);
    QTextBlock(block).setUserState(blockState(normalizedSection(section), m_generation));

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
    m_runs.clear();
    int lastClass = -1;
    auto append = [&](int start, int end, std::size_t format) {
        if (end <= start)
            return;
        const int formatClass = m_formatClass[format];
        if (!m_runs.empty() && formatClass == lastClass &&
            m_runs.back().start + m_runs.back().length == start) {
            m_runs.back().length += end - start;
            return;
        }
        m_runs.push_back(Run{start, end - start, static_cast<int>(format)});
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
    const int preeditLength = static_cast<int>(layout->preeditAreaText().size());
    const QList<QTextLayout::FormatRange> current = layout->formats();
    // Compared run by run, without building the ranges: the formats set are the document's
    // shared copies, so an unchanged one is the same object.
    if (onlyWhenChanged && preeditLength == 0 && current.size() == static_cast<qsizetype>(m_runs.size()) &&
        std::equal(m_runs.begin(), m_runs.end(), current.begin(),
                   [&](const Run& run, const QTextLayout::FormatRange& range) {
                       return run.start == range.start && run.length == range.length &&
                              range.format == m_formats[static_cast<std::size_t>(run.format)];
                   }))
        return false;
    // The ranges of the line before are overwritten in place: lines of one text mostly hold the
    // same formats in the same order, and assigning a format to itself costs nothing.
    m_ranges.resize(static_cast<qsizetype>(m_runs.size()));
    for (qsizetype i = 0; i < m_ranges.size(); ++i) {
        const Run& run = m_runs[static_cast<std::size_t>(i)];
        QTextLayout::FormatRange& range = m_ranges[i];
        range.start = run.start;
        range.length = run.length;
        range.format = m_formats[static_cast<std::size_t>(run.format)];
    }
    if (preeditLength != 0) {
        // Text being composed keeps the formats of its composition; the rest moves past it.
        const int preeditStart = layout->preeditAreaPosition();
        QList<QTextLayout::FormatRange> ranges;
        for (const QTextLayout::FormatRange& range : current) {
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
        if (onlyWhenChanged && ranges == current)
            return false;
        layout->setFormats(ranges);
        return true;
    }
    layout->setFormats(m_ranges);
    // The layout now holds the document's shared copies of the formats: from now on those are
    // the ones set, found again by identity.
    const QList<QTextLayout::FormatRange> set = layout->formats();
    for (std::size_t i = 0; i < m_runs.size() && static_cast<qsizetype>(i) < set.size(); ++i) {
        const auto format = static_cast<std::size_t>(m_runs[i].format);
        if (!m_formatShared[format]) {
            m_formats[format] = set.at(static_cast<qsizetype>(i)).format;
            m_formatShared[format] = true;
        }
    }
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

void ConfTextView::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    // The lines shown have their colours now; the rest may follow.
    m_highlighter->viewPainted();
}

void ConfTextView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    m_highlighter->setColourInBackground(true);
}

void ConfTextView::hideEvent(QHideEvent* event) {
    QPlainTextEdit::hideEvent(event);
    m_highlighter->setColourInBackground(false);
}

void ConfTextView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateTheme();
}
