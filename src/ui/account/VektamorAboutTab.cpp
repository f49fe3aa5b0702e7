/*
 * Builds the About tab from the store: a "What's new" card with the app version and build, a
 * release history card, a device info card and three link buttons. Free functions in abouttab turn
 * store data into plain values (Release, InfoRow), which refresh() compares with the last values
 * it showed, rebuilding widgets only when they differ. The store's changed signal drives
 * refresh(). Its languageChanged signal drives retranslate(), which sets every fixed text again,
 * then clears the shown caches so refresh() redraws the lists. Each non-spontaneous show asks the
 * store for releases.
 */
#include "ui/account/VektamorAboutTab.h"

#include "app/VektamorStore.h"
#include "config/Formatters.h"
#include "config/Links.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "panel/VektamorAPI.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#ifndef VK_BUILD_NUMBER_TEXT
// QStringLiteral accepts only a string literal, so the fallback has to be a literal too.
#define VK_BUILD_NUMBER_TEXT ""
#endif

QString appBuildString() {
    return QStringLiteral(VK_BUILD_NUMBER_TEXT);
}

namespace abouttab {

QString versionLine(const QString& version, const QString& build) {
    return version + QStringLiteral(" (") + build + u')';
}

// Keeps the entries' order and copies version, date and title as they are. An entry whose notes
// are unset gets no bullets, and an empty input gives an empty vector, which makes refresh() hide
// the release card.
std::vector<Release> releases(const QList<VektamorReleaseEntry>& entries) {
    std::vector<Release> out;
    for (const VektamorReleaseEntry& entry : entries) {
        // The bullet list starts empty and the loop below fills it.
        Release release{entry.version, entry.date, entry.title, {}};
        for (const QString& note : entry.notes.value_or(QList<QString>()))
            release.bullets.append(QStringLiteral("• ") + note);
        out.push_back(std::move(release));
    }
    return out;
}

// Always four rows in this order. The panel version shows an em dash while unknown. The device ID
// is cut to its first 8 characters; an ID shorter than that is shown whole. Labels are translated
// on each call, so rows built before and after a language switch compare unequal.
std::vector<InfoRow> deviceInfo(const QString& version, const QString& build,
                                const std::optional<QString>& panelVersion, const QString& systemVersion,
                                const QString& deviceId) {
    return {
        {translate(QStringLiteral("App version")), versionLine(version, build)},
        {translate(QStringLiteral("Panel version")), panelVersion.value_or(QStringLiteral("—"))},
        {translate(QStringLiteral("Linux version")), systemVersion},
        {translate(QStringLiteral("Device ID")), deviceId.left(8)},
    };
}

} // namespace abouttab

// The system version and device ID are read once here and stay fixed for the widget's life. Every
// label starts empty; retranslate() at the end of the constructor fills them.
VektamorAboutTab::VektamorAboutTab(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_systemVersion(macOSVersionString()), m_deviceId(deviceInstanceId()) {
    setObjectName(QStringLiteral("aboutTab"));
    auto* cards = new QVBoxLayout(this);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);

    QVBoxLayout* whatsNew = nullptr;
    // card() fills whatsNew with the card's inner layout, which the next lines use.
    cards->addWidget(accountui::card(6, &whatsNew));
    m_whatsNewTitle = addCardHeading(whatsNew, accountui::titleLook()).title;
    m_versionLine = accountui::label(QString(), 12, QFont::Medium, Theme::lavender());
    m_versionLine->setObjectName(QStringLiteral("versionLine"));
    m_whatsNew = accountui::label(QString(), 12, QFont::Normal, Theme::textDim());
    whatsNew->addWidget(m_versionLine);
    whatsNew->addWidget(m_whatsNew);

    QVBoxLayout* history = nullptr;
    // Only this card is kept as a member, so that refresh() can hide it when there are no
    // releases.
    m_releaseCard = accountui::card(10, &history);
    m_releaseCard->setObjectName(QStringLiteral("releaseHistory"));
    m_releaseTitle = addCardHeading(history, accountui::titleLook()).title;
    m_releases = accountui::addRowStack(history, 10);
    cards->addWidget(m_releaseCard);

    QVBoxLayout* info = nullptr;
    cards->addWidget(accountui::card(8, &info));
    m_infoTitle = addCardHeading(info, accountui::titleLook()).title;
    m_info = accountui::addRowStack(info, 8);

    QVBoxLayout* links = nullptr;
    cards->addWidget(accountui::card(8, &links));
    // The English texts are kept with their buttons in m_links, so retranslate() can translate
    // them again after every language change.
    const std::pair<QString, QUrl> targets[] = {
        {QStringLiteral("Privacy Policy"), Theme::privacyURL()},
        {QStringLiteral("Terms of Use"), Theme::termsURL()},
        {QStringLiteral("Support"), Theme::siteURL()},
    };
    for (const auto& [english, url] : targets) {
        auto* link = new VkLinkButton(QString(), url, 14);
        links->addWidget(link);
        m_links.emplace_back(link, english);
    }

    connect(&m_store, &VektamorStore::changed, this, &VektamorAboutTab::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorAboutTab::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    retranslate();
}

void VektamorAboutTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; those
    // do not fetch releases again.
    if (!event->spontaneous())
        m_store.requestReleases();
}

void VektamorAboutTab::retranslate() {
    m_whatsNewTitle->setText(translate(QStringLiteral("What's new")));
    m_versionLine->setText(abouttab::versionLine(appVersionString(), appBuildString()));
    m_whatsNew->setText(translate(QStringLiteral("A new look: a live connect ring, connection steps, a "
                                                 "fuller session monitor with a 24 h chart, kill switch "
                                                 "on the main screen, and Edit layout to move or hide cards. "
                                                 "If a server's normal path is blocked, Vektamor "
                                                 "tries HTTPS by itself.")));
    m_releaseTitle->setText(translate(QStringLiteral("Release history")));
    m_infoTitle->setText(translate(QStringLiteral("Device info")));
    for (const auto& [link, english] : m_links)
        link->setText(translate(english));
    // An empty cache never equals a built vector, so the refresh() below rebuilds both lists in
    // full.
    m_shownInfo.reset();
    m_shownReleases.reset();
    refresh();
}

void VektamorAboutTab::refresh() {
    // Recomputed on every store change; the comparison below keeps unchanged data from touching
    // any widgets.
    std::vector<abouttab::Release> releases = abouttab::releases(m_store.releases());
    m_releaseCard->setVisible(!releases.empty());
    // Comparing with an empty optional is always unequal, so the first refresh after construction
    // or retranslate() always builds the entries.
    if (releases != m_shownReleases) {
        // The old entries go first; without this, each rebuild would stack a new copy under the
        // previous one.
        accountui::clearLayout(m_releases);
        for (const abouttab::Release& release : releases) {
            auto* entry = new QWidget;
            entry->setObjectName(QStringLiteral("releaseEntry"));
            auto* layout = new QVBoxLayout(entry);
            layout->setContentsMargins(0, 4, 0, 4);
            layout->setSpacing(3);
            auto* top = new QHBoxLayout;
            QLabel* version = accountui::label(release.version, 13, QFont::DemiBold, Theme::lavender());
            version->setObjectName(QStringLiteral("releaseVersion"));
            // Stretch factor 1 gives the version the spare width and pushes the date to the right.
            top->addWidget(version, 1);
            if (release.date) {
                QLabel* date = accountui::label(*release.date, 11, QFont::Normal, Theme::textDim());
                date->setObjectName(QStringLiteral("releaseDate"));
                date->setWordWrap(false);
                top->addWidget(date);
            }
            layout->addLayout(top);
            if (release.title) {
                QLabel* title = accountui::label(*release.title, 13, QFont::Medium, Theme::text());
                title->setObjectName(QStringLiteral("releaseTitle"));
                layout->addWidget(title);
            }
            for (const QString& bullet : release.bullets) {
                QLabel* note = accountui::label(bullet, 12, QFont::Normal, Theme::textDim());
                note->setObjectName(QStringLiteral("releaseNote"));
                layout->addWidget(note);
            }
            m_releases->addWidget(entry);
        }
        // Moved only after the loop, because the loop reads from releases.
        m_shownReleases = std::move(releases);
    }

    // The app version and build are asked for on each refresh; the system version and device ID
    // come from the constructor.
    std::vector<abouttab::InfoRow> info = abouttab::deviceInfo(
        appVersionString(), appBuildString(), m_store.panelVersion(), m_systemVersion, m_deviceId);
    if (info != m_shownInfo) {
        accountui::showInfoRows(m_info, info);
        m_shownInfo = std::move(info);
    }
}
