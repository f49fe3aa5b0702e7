#pragma once

#include "app/VektamorStoreTypes.h"
#include "ui/account/VektamorSettingsSheetServices.h"
#include "ui/common/SheetRouter.h"
#include "ui/common/Symbols.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class VektamorStore;

// The tabs of the settings sheet, in strip order.
enum class VektamorSettingsTab { bypass, account, inbox, advanced, about };

inline constexpr std::array<VektamorSettingsTab, 5> allSettingsTabs{
    VektamorSettingsTab::bypass, VektamorSettingsTab::account, VektamorSettingsTab::inbox,
    VektamorSettingsTab::advanced, VektamorSettingsTab::about};

// The raw value, which is also the English title: "Bypass", "Account", "Inbox", "Advanced", "About".
QString rawValue(VektamorSettingsTab tab);
// Exactly the five raw values, letter case included.
std::optional<VektamorSettingsTab> settingsTabFromRawValue(QStringView raw);
size_t qHash(VektamorSettingsTab tab, size_t seed = 0) noexcept;

namespace settingssheet {

QString title(VektamorSettingsTab tab);
// The tab's symbol.
Symbol symbol(VektamorSettingsTab tab);
// The Inbox button's count; nothing for a count of 0 or less.
std::optional<QString> badge(qint64 unread);
// The tab a sheet opens on: the settings sheet on Bypass, the inbox sheet on Inbox.
std::optional<VektamorSettingsTab> tabFor(VektamorSheet sheet);

struct TabButton {
    VektamorSettingsTab tab;
    QString title;
    Symbol symbol = Symbol::tabBranch;
    bool selected = false;
    std::optional<QString> badge; // the Inbox button only
    bool operator==(const TabButton&) const = default;
};
std::vector<TabButton> tabButtons(VektamorSettingsTab selected, qint64 unread);

} // namespace settingssheet

// A capsule tab button: symbol, title and, on the Inbox button, the unread badge.
class VektamorSettingsTabButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VektamorSettingsTabButton(QWidget* parent = nullptr);
    void setModel(settingssheet::TabButton model);
    const settingssheet::TabButton& model() const { return m_model; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    settingssheet::TabButton m_model{VektamorSettingsTab::bypass, {}, Symbol::tabBranch, false, std::nullopt};
};

// The settings sheet: a header with "Done", the tab strip, and the selected tab in a scrolling
// column. A tab is made anew each time it is selected, so its own state starts empty.
class VektamorSettingsView : public QWidget {
    Q_OBJECT
public:
    VektamorSettingsView(VektamorStore& store, VektamorSettingsTab tab,
                         VektamorSettingsServices services = {}, QWidget* parent = nullptr);

    VektamorSettingsTab tab() const { return m_tab; }
    void selectTab(VektamorSettingsTab tab);
    QWidget* tabView() const { return m_tabView; }
    VektamorSettingsTabButton* tabButton(VektamorSettingsTab tab) const;

signals:
    // "Done" was pressed.
    void dismissRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void retranslate();
    // Scrolls the strip to the selected tab after the strip has been laid out.
    void revealSelectedTab();

    VektamorStore& m_store;
    VektamorSettingsServices m_services;
    VektamorSettingsTab m_tab;
    QLabel* m_title = nullptr;
    QAbstractButton* m_done = nullptr;
    std::vector<VektamorSettingsTabButton*> m_buttons;
    QScrollArea* m_strip = nullptr;
    QScrollArea* m_content = nullptr;
    QVBoxLayout* m_contentStack = nullptr;
    QPointer<QWidget> m_tabView;
    bool m_revealQueued = false;
};

// The sheet router's factory for the settings view: it opens on the route's tab (Bypass for the
// settings sheet, Inbox for the inbox sheet) and "Done" dismisses the sheet.
SheetRouter::Factory settingsSheetFactory(VektamorSettingsServices services);

namespace platform {
class Probes;
}

// Gives the router the settings and diagnostics sheets. `probes` must outlive the router.
void installSettingsSheets(SheetRouter& router, platform::Probes& probes,
                           VektamorSettingsServices services = {});
