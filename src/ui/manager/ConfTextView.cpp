#include "ui/manager/ConfTextView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cstdint>

ConfSyntaxHighlighter::ConfSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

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
    rehighlight();
}

void ConfSyntaxHighlighter::highlightBlock(const QString& text) {
    if (!m_theme)
        return;
    int section = previousBlockState();
    if (section < 0)
        section = confFieldNone;
    setFormat(0, static_cast<int>(text.size()), QColor::fromRgb(m_theme->defaultColor));
    for (const ConfTextHighlight& highlight : highlightConfLine(text, section)) {
        const auto kind = static_cast<std::size_t>(highlight.kind);
        if (kind < m_formats.size())
            setFormat(static_cast<int>(highlight.start), static_cast<int>(highlight.length), m_formats[kind]);
    }
    setCurrentBlockState(section);
}

ConfTextView::ConfTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setMinimumWidth(120);
    m_highlighter = new ConfSyntaxHighlighter(document());
    updateTheme();
    connect(document(), &QTextDocument::contentsChanged, this, &ConfTextView::updateFindings);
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

void ConfTextView::updateFindings() {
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
