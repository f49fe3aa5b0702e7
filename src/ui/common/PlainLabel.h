#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// The application font at a size in points (drawn 1:1 as pixels) and a weight.
QFont kitFont(int points, QFont::Weight weight = QFont::Normal);

// The width `text` takes in one line of `font`: the one measure every screen lays text out by.
qreal textWidth(const QString& text, const QFont& font);

// "&" doubled, so an outside text (a tunnel or server name) shows as itself in a menu item or
// button instead of marking a shortcut.
QString escapedMnemonicText(QString text);

// A label that never reads its text as rich text: panel, file and error texts show as they are.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    PlainLabel(int points, QFont::Weight weight, const QColor& colour, QWidget* parent = nullptr);

    void setLook(int points, QFont::Weight weight, const QColor& colour);
    void setColour(const QColor& colour);
    // Sets the text only when it differs, so an unchanged refresh causes no relayout.
    void setTextIfChanged(const QString& text);
};
