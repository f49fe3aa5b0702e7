#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

// The rounded card the screens are built from: its content padded on every edge, the card as wide
// as the space offered, on the card fill with a thin outline. Content that can grow fills the
// inner width; content that cannot sits at the leading edge.
class QVCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 14;
    static constexpr qreal kCornerRadius = 18.0;
    static constexpr qreal kStrokeWidth = 1.0;

    explicit QVCard(QWidget* content = nullptr, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // Takes ownership of the new content; the old content is deleted.
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout;
    QPointer<QWidget> m_content;
};
