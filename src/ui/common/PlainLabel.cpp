/*
 * Provides the font and text-width helpers the painted controls share, and a QLabel that shows
 * text only as plain text.
 */
#include "ui/common/PlainLabel.h"

#include <QApplication>
#include <QFontMetricsF>

QFont kitFont(int points, QFont::Weight weight) {
    QFont font = QApplication::font();
    // The size is set in pixels, so kitFont(14) draws 14 px tall whatever the screen's DPI.
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

qreal textWidth(const QString& text, const QFont& font) {
    // Fractional advance; callers round it (qRound) when they build integer sizes.
    return QFontMetricsF(font).horizontalAdvance(text);
}

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) {
    // Plain text, with no selection and no link activation, so markup in the text is shown as
    // written.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
}

PlainLabel::PlainLabel(int points, QFont::Weight weight, const QColor& colour, QWidget* parent)
    : PlainLabel(parent) {
    setLook(points, weight, colour);
}

void PlainLabel::setLook(int points, QFont::Weight weight, const QColor& colour) {
    setFont(kitFont(points, weight));
    setColour(colour);
}

void PlainLabel::setColour(const QColor& colour) {
    // The check uses WindowText only. Setting Text as well keeps both roles in step, and an
    // unchanged colour skips setPalette.
    QPalette palette = this->palette();
    if (palette.color(QPalette::WindowText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    setPalette(palette);
}

void PlainLabel::setTextIfChanged(const QString& text) {
    if (this->text() != text)
        setText(text);
}

QString escapedMnemonicText(QString text) {
    // "R&D" becomes "R&&D", which shows as R&D with no shortcut.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
