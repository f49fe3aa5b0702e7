/*
 * Builds the home screen's header: an app icon, the product name and tagline, a language menu, the
 * inbox, settings and diagnostics buttons, and a status pill. Store changes go through a
 * CoalescedRefresh rather than straight to refresh. Each refresh builds a HeaderModel from the
 * session and connection snapshots and pushes it into the child widgets. The buttons only open
 * store sheets, and picking a menu item chooses that language in the store.
 */
#include "ui/home/VektamorHeader.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CoalescedRefresh.h"
#include "ui/common/Controls.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/Symbols.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QColor kGlobeBlue = QColor::fromRgb(127, 176, 255);
constexpr int kMenuHeight = 36;
constexpr int kMenuPadding = 9;

} // namespace

// Instant popup opens the language menu on the first click, with no separate arrow.
LanguageMenuButton::LanguageMenuButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LanguageMenuButton::setCode(const QString& code) {
    if (m_code == code)
        return;
    m_code = code;
    // The width depends on the code, so the layout is asked to measure again.
    updateGeometry();
    update();
}

QSize LanguageMenuButton::sizeHint() const {
    // 9 + 16 globe + 4 gap + code width + 9, at 36 high: a 20-wide code gives 58.
    return {2 * kMenuPadding + 16 + 4 + qRound(textWidth(m_code, kitFont(12, QFont::Bold))), kMenuHeight};
}

void LanguageMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset puts the 1-pixel stroke on whole pixels, and a radius of half the
    // height makes the ends round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::stroke(), 1));
    painter.setBrush(Theme::cardFill());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    paintSymbol(painter, Symbol::globe, QRectF(kMenuPadding, (height() - 16) / 2.0, 16, 16), kGlobeBlue);
    painter.setPen(Theme::text());
    painter.setFont(kitFont(12, QFont::Bold));
    painter.drawText(QRectF(kMenuPadding + 20, 0, width() - kMenuPadding - 20, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_code);
}

AppIconImage::AppIconImage(QWidget* parent) : QWidget(parent) {
    setFixedSize(34, 34);
}

void AppIconImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, Theme::blue());
    gradient.setColorAt(1, Theme::violet());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, gradient);
    // The symbol is inset 6 on each side, so 22 by 22 inside the 34-pixel tile.
    paintSymbol(painter, Symbol::lockShield, QRectF(rect()).adjusted(6, 6, -6, -6), Qt::white);
}

VektamorHeader::VektamorHeader(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_refresh(new CoalescedRefresh([this] { refresh(); }, this)) {
    setObjectName(QStringLiteral("header"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new AppIconImage(this));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    // The product name stays the same in every language.
    auto* name = new PlainLabel(17, QFont::Bold, Theme::text(), this);
    name->setText(QStringLiteral("Vektamor"));
    names->addWidget(name);
    m_tagline = new PlainLabel(11, QFont::Normal, Palette::slateLight(), this);
    m_tagline->setObjectName(QStringLiteral("tagline"));
    names->addWidget(m_tagline);
    top->addLayout(names);
    top->addStretch(1);
    top->addSpacing(4);

    m_language = new LanguageMenuButton(this);
    m_language->setObjectName(QStringLiteral("languageMenu"));
    // Parented to the button, so the menu is deleted with it.
    m_languageMenu = new QMenu(m_language);
    useDarkAppearance(m_languageMenu);
    m_language->setMenu(m_languageMenu);
    top->addWidget(m_language);

    m_bell = new VkRoundIconButton(Symbol::bell, this);
    m_bell->setObjectName(QStringLiteral("notificationsButton"));
    connect(m_bell, &QAbstractButton::clicked, this, [this] { m_store.presentSheet(VektamorSheet::inbox); });
    top->addWidget(m_bell);
    m_settings = new VkRoundIconButton(Symbol::gearshape, this);
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    m_settings->setTint(QColor::fromRgb(180, 194, 224));
    connect(m_settings, &QAbstractButton::clicked, this,
            [this] { m_store.presentSheet(VektamorSheet::settings); });
    top->addWidget(m_settings);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_status = new VkPill(this);
    m_status->setObjectName(QStringLiteral("statusPill"));
    m_status->setTextLook(12, QFont::Bold, QColor::fromRgb(215, 227, 247));
    bottom->addWidget(m_status);
    bottom->addStretch(1);
    m_diagnostics = new VkRoundIconButton(Symbol::waveformPathEcg, this);
    m_diagnostics->setObjectName(QStringLiteral("diagnosticsButton"));
    connect(m_diagnostics, &QAbstractButton::clicked, this,
            [this] { m_store.presentSheet(VektamorSheet::diagnostics); });
    bottom->addWidget(m_diagnostics);
    column->addLayout(bottom);

    // Bursts of store changes are passed through CoalescedRefresh instead of refreshing on each
    // one; the first fill is done directly.
    connect(&store, &VektamorStore::changed, m_refresh, &CoalescedRefresh::request);
    refresh();
}

void VektamorHeader::chooseLanguage(VektamorLanguage language) {
    // Choosing the current language sets it again, which saves it again.
    m_store.chooseLanguage(language);
}

void VektamorHeader::refresh() {
    const HeaderModel model = headerModel(sessionSnapshot(m_store), connectionSnapshot(m_store));
    m_tagline->setTextIfChanged(model.tagline);
    m_language->setCode(model.languageCode);
    m_language->setAccessibleName(model.languageAccessibleName);
    // The two items are made once; a refresh only moves the check mark.
    if (m_languageMenu->actions().isEmpty()) {
        for (const HeaderLanguageItem& item : model.languages) {
            QAction* action = m_languageMenu->addAction(item.name);
            action->setCheckable(true);
            action->setData(rawValue(item.language));
            const VektamorLanguage language = item.language;
            connect(action, &QAction::triggered, this, [this, language] { chooseLanguage(language); });
        }
    }
    const QList<QAction*> actions = m_languageMenu->actions();
    for (qsizetype i = 0; i < actions.size() && i < model.languages.size(); ++i)
        actions[i]->setChecked(model.languages[i].checked);
    // The three account buttons are shown or hidden together.
    m_bell->setVisible(model.showAccountButtons);
    m_settings->setVisible(model.showAccountButtons);
    m_diagnostics->setVisible(model.showAccountButtons);
    m_bell->setBadge(model.bellBadge);
    m_bell->setTint(model.bellTint);
    m_bell->setAccessibleName(model.bellAccessibleName);
    m_settings->setAccessibleName(model.settingsAccessibleName);
    m_diagnostics->setEnabled(model.diagnosticsEnabled);
    m_diagnostics->setTint(model.diagnosticsTint);
    m_diagnostics->setAccessibleName(model.diagnosticsAccessibleName);
    m_status->setContent(model.status.text, model.status.dot, model.status.background);
    m_status->setAccessibleName(model.status.text);
}
