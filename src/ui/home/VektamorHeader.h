#pragma once

#include "ui/home/HeaderViewModel.h"

#include <QToolButton>
#include <QWidget>

class CoalescedRefresh;
class PlainLabel;
class QMenu;
class VektamorStore;
class VkPill;
class VkRoundIconButton;

// The language menu's face: a globe and the language code in a capsule.
class LanguageMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit LanguageMenuButton(QWidget* parent = nullptr);
    void setCode(const QString& code);
    QString code() const { return m_code; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_code;
};

// The square application picture of the header, painted.
class AppIconImage : public QWidget {
    Q_OBJECT
public:
    explicit AppIconImage(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The top band of the home and sign-in screens: icon, name and tagline, the language menu, the
// account buttons while signed in, and the connection's status pill. It follows the store on
// every change and acts only through presentSheet and the language.
class VektamorHeader : public QWidget {
    Q_OBJECT
public:
    explicit VektamorHeader(VektamorStore& store, QWidget* parent = nullptr);

    // Paints the store's current state now.
    void refresh();

private:
    void chooseLanguage(VektamorLanguage language);

    VektamorStore& m_store;
    PlainLabel* m_tagline;
    LanguageMenuButton* m_language;
    QMenu* m_languageMenu;
    VkRoundIconButton* m_bell;
    VkRoundIconButton* m_settings;
    VkRoundIconButton* m_diagnostics;
    VkPill* m_status;
    CoalescedRefresh* m_refresh;
};
