#pragma once

#include "ui/common/Symbols.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QTimer>
#include <QUrl>
#include <QWidget>

// The small controls every screen paints with. Each draws itself with QPainter in exact colours
// and keeps no timer running while it is hidden.

// The one on/off switch of the screens, in two looks: a row switch with its label to the right,
// which flips when clicked, and a capsule on a card, which shows the value its owner sets and
// only asks for a change (`requested`) when clicked or given the space key.
class VkSwitch : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { row, capsule };

    explicit VkSwitch(const QString& text = {}, QWidget* parent = nullptr);
    // A 40 by 24 capsule in `tint`.
    VkSwitch(Look look, const QColor& tint, QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    Look look() const { return m_look; }
    QSize sizeHint() const override;

    static constexpr int kTrackWidth = 36;
    static constexpr int kTrackHeight = 20;

signals:
    // The capsule was clicked: the value the user wants.
    void requested(bool wanted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    Look m_look = Look::row;
    QColor m_tint;
};

// An indeterminate progress spinner: twelve spokes turning while it is shown.
class VkSpinner : public QWidget {
    Q_OBJECT
public:
    explicit VkSpinner(int diameter = 16, QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    bool animating() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    QColor m_colour = Qt::white;
    int m_step = 0;
    QTimer m_timer;
};

// A capsule with an optional dot before a one-line text.
class VkPill : public QWidget {
    Q_OBJECT
public:
    explicit VkPill(QWidget* parent = nullptr);
    void setContent(const QString& text, const QColor& dot, const QColor& background);
    void setTextLook(int points, QFont::Weight weight, const QColor& colour);
    void setPadding(int horizontal, int vertical);
    void setDotDiameter(int diameter); // 0: no dot
    QString text() const { return m_text; }
    QColor dotColour() const { return m_dot; }
    QColor backgroundColour() const { return m_background; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_dot;
    QColor m_background;
    QColor m_textColour = Qt::white;
    QFont m_font;
    int m_padX = 12;
    int m_padY = 6;
    int m_dotDiameter = 7;
    static constexpr int kSpacing = 6;
};

// A round 36 by 36 icon button: a symbol on the card fill, outlined; an optional count badge at its
// top-trailing corner.
class VkRoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VkRoundIconButton(Symbol symbol, QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    void setBadge(const QString& badge); // empty: none
    QString badge() const { return m_badge; }
    QColor tint() const { return m_tint; }
    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

    static constexpr int kDiameter = 36;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol m_symbol;
    QColor m_tint;
    QString m_badge;
};

// A button drawn as its text alone, in a colour; dimmed while disabled.
class VkTextButton : public QAbstractButton {
    Q_OBJECT
public:
    VkTextButton(const QString& text, int points, QFont::Weight weight, const QColor& colour,
                 QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

// A text button that opens its address in the default browser.
class VkLinkButton : public VkTextButton {
    Q_OBJECT
public:
    VkLinkButton(const QString& text, const QUrl& url, int points, QWidget* parent = nullptr);
    QUrl url() const { return m_url; }

private:
    QUrl m_url;
};

// A thin linear progress bar: a fraction of 0 to 1 filled in a tint.
class VkProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit VkProgressBar(QWidget* parent = nullptr);
    void setValue(double fraction, const QColor& tint);
    double value() const { return m_fraction; }
    QColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QColor m_tint;
};
