/*
 * Builds the settings sheet: a header, a strip of capsule tab buttons, and a scrolling column that
 * holds one tab view. Pure helpers turn a tab into its raw name, translated title and symbol, and
 * build the button models from the selected tab and the unread count. `refresh` feeds those models
 * to the buttons whenever the store changes. `selectTab` replaces the tab view and queues a scroll
 * that brings its button into the middle of the strip. The factories hand the view to the sheet
 * router inside a dialog.
 */
#include "ui/account/VektamorSettingsSheet.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/account/VektamorAboutTab.h"
#include "ui/account/VektamorAccountTab.h"
#include "ui/account/VektamorAdvancedTab.h"
#include "ui/account/VektamorBypassTab.h"
#include "ui/account/VektamorDiagnosticsView.h"
#include "ui/account/VektamorInboxTab.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/common/PlainLabel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

QString rawValue(VektamorSettingsTab tab) {
    switch (tab) {
    case VektamorSettingsTab::bypass:
        return QStringLiteral("Bypass");
    case VektamorSettingsTab::account:
        return QStringLiteral("Account");
    case VektamorSettingsTab::inbox:
        return QStringLiteral("Inbox");
    case VektamorSettingsTab::advanced:
        return QStringLiteral("Advanced");
    case VektamorSettingsTab::about:
        return QStringLiteral("About");
    }
    // An enum value outside the five cases yields an empty string.
    return QString();
}

std::optional<VektamorSettingsTab> settingsTabFromRawValue(QStringView raw) {
    for (VektamorSettingsTab tab : allSettingsTabs) {
        // The comparison is exact and case-sensitive, so "inbox" matches nothing.
        if (raw == rawValue(tab))
            return tab;
    }
    return std::nullopt;
}

size_t qHash(VektamorSettingsTab tab, size_t seed) noexcept {
    // The five raw values are distinct, so hashing them agrees with equality on the enum.
    return qHash(rawValue(tab), seed);
}

namespace settingssheet {

QString title(VektamorSettingsTab tab) {
    // The English raw value doubles as the translation key.
    return translate(rawValue(tab));
}

Symbol symbol(VektamorSettingsTab tab) {
    switch (tab) {
    case VektamorSettingsTab::bypass:
        return Symbol::tabBranch;
    case VektamorSettingsTab::account:
        return Symbol::tabPerson;
    case VektamorSettingsTab::inbox:
        return Symbol::tabBell;
    case VektamorSettingsTab::advanced:
        return Symbol::tabSliders;
    case VektamorSettingsTab::about:
        return Symbol::tabInfo;
    }
    // Reached only for a value outside the enum; it falls back to the info symbol.
    return Symbol::tabInfo;
}

std::optional<QString> badge(qint64 unread) {
    // For example, 3 gives "3", while 0 or a negative count gives no badge.
    if (unread <= 0)
        return std::nullopt;
    return QString::number(unread);
}

std::optional<VektamorSettingsTab> tabFor(VektamorSheet sheet) {
    switch (sheet) {
    case VektamorSheet::settings:
        return VektamorSettingsTab::bypass;
    case VektamorSheet::inbox:
        return VektamorSettingsTab::inbox;
    // Any other sheet is not one of these tabs.
    default:
        return std::nullopt;
    }
}

std::vector<TabButton> tabButtons(VektamorSettingsTab selected, qint64 unread) {
    std::vector<TabButton> buttons;
    for (VektamorSettingsTab tab : allSettingsTabs) {
        // Only the Inbox button carries the badge; every other button gets none.
        buttons.push_back({tab, title(tab), symbol(tab), tab == selected,
                           tab == VektamorSettingsTab::inbox ? badge(unread) : std::nullopt});
    }
    return buttons;
}

} // namespace settingssheet

namespace {

// Pixel sizes shared by `sizeHint` and `paintEvent`, so the painted layout matches the measured
// width.
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 7;
constexpr int kSpacing = 5;
constexpr int kSymbolSize = 12;
constexpr int kBadgePadding = 5;

QFont titleFont() {
    return accountui::font(13, QFont::DemiBold);
}

QFont badgeFont() {
    return accountui::font(10, QFont::Bold);
}

} // namespace

VektamorSettingsTabButton::VektamorSettingsTabButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void VektamorSettingsTabButton::setModel(settingssheet::TabButton model) {
    // An equal model changes nothing and triggers no repaint.
    if (model == m_model)
        return;
    // A change in selection or symbol only needs a repaint. A new title or badge changes the
    // width, so the layout is told to re-measure.
    const bool resized = model.title != m_model.title || model.badge != m_model.badge;
    m_model = std::move(model);
    setText(m_model.title);
    // Gives the button an object name such as "tabInbox".
    setObjectName(QStringLiteral("tab") + rawValue(m_model.tab));
    if (resized)
        updateGeometry();
    update();
}

QSize VektamorSettingsTabButton::sizeHint() const {
    // The width adds padding, symbol, gap and the rounded title width. For example, a title 50.4
    // pixels wide gives 24 + 12 + 5 + 50 = 91.
    int width =
        kHorizontalPadding * 2 + kSymbolSize + kSpacing + qRound(textWidth(m_model.title, titleFont()));
    if (m_model.badge)
        width += kSpacing + qRound(textWidth(*m_model.badge, badgeFont())) + 2 * kBadgePadding;
    return QSize(width, QFontMetrics(titleFont()).height() + 2 * kVerticalPadding);
}

void VektamorSettingsTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = QRectF(rect());
    QPainterPath capsule;
    // A corner radius of half the height gives round ends.
    capsule.addRoundedRect(bounds, bounds.height() / 2.0, bounds.height() / 2.0);
    painter.fillPath(capsule, m_model.selected ? Theme::blue() : Theme::raised());

    const QColor foreground = m_model.selected ? QColor(Qt::white) : Theme::textDim();
    qreal x = kHorizontalPadding;
    const qreal middle = bounds.height() / 2.0;
    paintSymbol(painter, m_model.symbol, QRectF(x, middle - kSymbolSize / 2.0, kSymbolSize, kSymbolSize),
                foreground);
    x += kSymbolSize + kSpacing;

    painter.setFont(titleFont());
    painter.setPen(foreground);
    // Whole pixels, as the size hint measures.
    const qreal titleWidth = qRound(textWidth(m_model.title, titleFont()));
    // One extra pixel keeps rounding from clipping the last glyph.
    painter.drawText(QRectF(x, 0, titleWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_model.title);
    x += titleWidth + kSpacing;

    if (m_model.badge) {
        const QFontMetrics metrics(badgeFont());
        const qreal width = qRound(textWidth(*m_model.badge, badgeFont())) + 2 * kBadgePadding;
        const qreal height = metrics.height();
        // The pill is at least as wide as it is tall, so a single digit sits in a circle.
        const QRectF badge(x, middle - height / 2.0, std::max(width, height), height);
        QPainterPath pill;
        pill.addRoundedRect(badge, height / 2.0, height / 2.0);
        painter.fillPath(pill, Theme::red());
        painter.setFont(badgeFont());
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, *m_model.badge);
    }
}

VektamorSettingsView::VektamorSettingsView(VektamorStore& store, VektamorSettingsTab tab,
                                           VektamorSettingsServices services, QWidget* parent)
    : QWidget(parent), m_store(store), m_services(std::move(services)), m_tab(tab) {
    setObjectName(QStringLiteral("settingsSheet"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::background());
    background.setColor(QPalette::Base, Theme::background());
    setPalette(background);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    m_title = accountui::label(QString(), 18, QFont::Bold, Theme::text());
    m_title->setWordWrap(false);
    m_done = accountui::textButton(QString(), 14, QFont::DemiBold, Theme::blue());
    m_done->setObjectName(QStringLiteral("done"));
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_done);
    stack->addLayout(header);

    // Both scroll bars are off, so the strip scrolls only by the wheel filter and
    // `revealSelectedTab`.
    auto* strip = m_strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->setSpacing(8);
    for (VektamorSettingsTab each : allSettingsTabs) {
        auto* button = new VektamorSettingsTabButton;
        connect(button, &QAbstractButton::clicked, this, [this, each] { selectTab(each); });
        buttonRow->addWidget(button);
        m_buttons.push_back(button);
    }
    buttonRow->addStretch(1);
    strip->setWidget(buttons);
    // The strip is exactly one button row tall.
    strip->setFixedHeight(buttons->sizeHint().height());
    // Without a scroll bar, an ordinary mouse wheel moves the strip sideways.
    strip->viewport()->installEventFilter(this);
    // The buttons change width with the language and the badge, the strip with the sheet.
    buttons->installEventFilter(this);
    stack->addWidget(strip);

    m_content = new QScrollArea;
    m_content->setObjectName(QStringLiteral("settingsContent"));
    m_content->setFrameShape(QFrame::NoFrame);
    m_content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setWidgetResizable(true);
    auto* column = new QWidget;
    m_contentStack = new QVBoxLayout(column);
    m_contentStack->setContentsMargins(16, 16, 16, 16);
    m_contentStack->setSpacing(12);
    // The stretch stays last. Tab views are inserted before it at index 0, so a short tab sits at
    // the top.
    m_contentStack->addStretch(1);
    m_content->setWidget(column);
    stack->addWidget(m_content, 1);

    connect(m_done, &QAbstractButton::clicked, this, &VektamorSettingsView::dismissRequested);
    connect(&m_store, &VektamorStore::changed, this, &VektamorSettingsView::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorSettingsView::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    retranslate();
    selectTab(tab);
}

VektamorSettingsTabButton* VektamorSettingsView::tabButton(VektamorSettingsTab tab) const {
    for (VektamorSettingsTabButton* button : m_buttons) {
        if (button->model().tab == tab)
            return button;
    }
    return nullptr;
}

void VektamorSettingsView::selectTab(VektamorSettingsTab tab) {
    // The first call, from the constructor, has no view yet and always builds one, even for the
    // same tab.
    if (m_tabView && tab == m_tab)
        return;
    m_tab = tab;
    // The tab that was shown goes, with its state and any run it started.
    if (m_tabView) {
        m_tabView->hide();
        m_contentStack->removeWidget(m_tabView);
        // Deleting the view destroys its children, and the guarded pointer becomes null.
        delete m_tabView.data();
    }
    QWidget* view = nullptr;
    switch (tab) {
    case VektamorSettingsTab::bypass:
        view = new VektamorBypassTab(m_store);
        break;
    case VektamorSettingsTab::account:
        view = new VektamorAccountTab(m_store);
        break;
    case VektamorSettingsTab::inbox:
        view = new VektamorInboxTab(m_store);
        break;
    case VektamorSettingsTab::advanced:
        view = new VektamorAdvancedTab(m_store, m_services);
        break;
    case VektamorSettingsTab::about:
        view = new VektamorAboutTab(m_store);
        break;
    }
    m_tabView = view;
    m_contentStack->insertWidget(0, view);
    // A new tab starts scrolled to its top.
    m_content->verticalScrollBar()->setValue(0);
    // Refreshing moves the selected look to the new button.
    refresh();
    revealSelectedTab();
}

void VektamorSettingsView::revealSelectedTab() {
    // Once the strip has laid its buttons out and set its range.
    if (m_revealQueued)
        return;
    // Many resizes in one turn queue a single scroll.
    m_revealQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_revealQueued = false;
            // The selected tab in the middle of the strip, as far as the strip scrolls: whole, with
            // as much of its neighbours as fits, so the next one along can be clicked too.
            if (QWidget* button = tabButton(m_tab))
                m_strip->horizontalScrollBar()->setValue(button->geometry().center().x() -
                                                         m_strip->viewport()->width() / 2);
        },
        Qt::QueuedConnection);
}

bool VektamorSettingsView::eventFilter(QObject* watched, QEvent* event) {
    // Either the buttons changing width or the visible strip changing width moves the selected tab
    // out of place, so both queue a reveal.
    if (event->type() == QEvent::Resize && (watched == m_strip->widget() || watched == m_strip->viewport()))
        revealSelectedTab();
    if (watched == m_strip->viewport() && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        // The dominant axis is used, so a vertical wheel also scrolls sideways. One 120-unit notch
        // downward (−120) moves the strip 60 pixels to the right.
        const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = m_strip->horizontalScrollBar();
        bar->setValue(bar->value() - steps / 2);
        // The wheel event is consumed so it does not also scroll something else.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VektamorSettingsView::retranslate() {
    m_title->setText(translate(QStringLiteral("Settings")));
    // The sheet is a window of its own on this desktop: its title bar names it too.
    window()->setWindowTitle(m_title->text());
    m_done->setText(translate(QStringLiteral("Done")));
    refresh();
}

void VektamorSettingsView::refresh() {
    const std::vector<settingssheet::TabButton> models = settingssheet::tabButtons(m_tab, m_store.unread());
    // Models and buttons are both built in `allSettingsTabs` order, so they pair by index.
    for (std::size_t i = 0; i < models.size() && i < m_buttons.size(); ++i)
        m_buttons[i]->setModel(models[i]);
}

SheetRouter::Factory settingsSheetFactory(VektamorSettingsServices services) {
    return [services](VektamorStore& store, const SheetRoute& route, QDialog& dialog) -> QWidget* {
        // Any route other than the inbox opens on Bypass.
        const VektamorSettingsTab tab =
            route.tab == SettingsTab::inbox ? VektamorSettingsTab::inbox : VektamorSettingsTab::bypass;
        // The view is parented to the dialog, so it is destroyed with it. The services are copied
        // into each view.
        auto* view = new VektamorSettingsView(store, tab, services, &dialog);
        // "Done" rejects the dialog, which closes the sheet.
        QObject::connect(view, &VektamorSettingsView::dismissRequested, &dialog, &QDialog::reject);
        return view;
    };
}

void installSettingsSheets(SheetRouter& router, platform::Probes& probes, VektamorSettingsServices services) {
    // The settings sheet uses one factory for both of its opening tabs; the diagnostics sheet gets
    // its own.
    router.setFactory(SheetView::settings, settingsSheetFactory(std::move(services)));
    router.setFactory(SheetView::diagnostics, diagnosticsSheetFactory(probes));
}
