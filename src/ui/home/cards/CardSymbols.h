#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

// The symbols the dashboard cards draw beside their texts, by the names the cards give them
// ("bolt.fill", "clock", "arrow.down", ...), painted from paths in a 24 by 24 box. A name without
// a drawing paints a small ring.
void paintCardSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);

// A symbol as a picture beside text.
class CardSymbolView : public QWidget {
    Q_OBJECT
public:
    CardSymbolView(QString name, int points, QColor colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_colour;
};
