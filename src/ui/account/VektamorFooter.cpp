/*
 * Provides two store-driven widgets: a footer with the app and panel version line and a site link,
 * and a maintenance banner with title, message, advice and team lines built from the store's
 * server info. Each connects the store's change signal to a CoalescedRefresh instead of calling
 * refresh directly. Each also calls refresh once in its constructor, so the first frame already
 * has text. Labels are written through setTextIfChanged, so a refresh that changes nothing leaves
 * them as they are.
 */
#include "ui/account/VektamorFooter.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "panel/VektamorAPI.h"
#include "ui/account/FooterViewModel.h"
#include "ui/common/CardHeading.h"
#include "ui/common/CoalescedRefresh.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

VektamorFooter::VektamorFooter(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_refresh(new CoalescedRefresh([this] { refresh(); }, this)) {
    setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    m_version = new PlainLabel(11, QFont::Normal, Theme::textDim(), this);
    m_version->setObjectName(QStringLiteral("footerVersion"));
    m_version->setAlignment(Qt::AlignCenter);
    column->addWidget(m_version, 0, Qt::AlignHCenter);
    // The link is read once here; refresh updates only the version line.
    const FooterLink link = footerLink();
    auto* site = new VkLinkButton(link.title, link.url, 11, this);
    site->setObjectName(QStringLiteral("footerLink"));
    column->addWidget(site, 0, Qt::AlignHCenter);
    connect(&store, &VektamorStore::changed, m_refresh, &CoalescedRefresh::request);
    refresh();
}

void VektamorFooter::refresh() {
    // The line combines the app's own version with whatever panel version the store holds at the
    // moment.
    m_version->setTextIfChanged(footerVersionLine(appVersionString(), m_store.panelVersion()));
}

VektamorMaintenanceBanner::VektamorMaintenanceBanner(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_refresh(new CoalescedRefresh([this] { refresh(); }, this)) {
    setObjectName(QStringLiteral("maintenanceBanner"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    CardHeadingLook look;
    look.titleWeight = QFont::DemiBold;
    look.titleColour = Theme::amber();
    look.titlePoints = 14;
    look.subtitle = Theme::text();
    look.subtitlePoints = 12;
    look.lineSpacing = 4;
    look.wrap = true;
    const CardHeading heading = addCardHeading(column, look);
    heading.row->setSpacing(10);
    // The wrench symbol goes at index 0 of the heading row, to the left of the titles, and is
    // top-aligned so it stays level with the title when the message wraps.
    heading.row->insertWidget(
        0, new SymbolView(Symbol::wrenchAndScrewdriver, Theme::amber(), symbolSideForText(18), content), 0,
        Qt::AlignTop);
    m_title = heading.title;
    m_message = heading.subtitle;
    m_message->setObjectName(QStringLiteral("maintenanceMessage"));
    m_advice = new PlainLabel(12, QFont::Medium, Theme::text(), content);
    m_team = new PlainLabel(11, QFont::Normal, Theme::textDim(), content);
    // Advice and team lines are stacked under the heading's title and message in the same column,
    // wrapping like the message does.
    for (PlainLabel* label : {m_advice, m_team}) {
        label->setWordWrap(true);
        heading.titles->addWidget(label);
    }
    outer->addWidget(new QVCard(content, this));
    connect(&store, &VektamorStore::changed, m_refresh, &CoalescedRefresh::request);
    refresh();
}

void VektamorMaintenanceBanner::refresh() {
    // The model is built from the server info and the current language flag, so a language change
    // shows up on the next store change.
    const MaintenanceBannerModel model = maintenanceBannerModel(m_store.serverInfo(), isEstonian());
    m_title->setTextIfChanged(model.title);
    m_message->setTextIfChanged(model.message);
    m_advice->setTextIfChanged(model.advice);
    m_team->setTextIfChanged(model.team);
    // Read as one item by a screen reader.
    setAccessibleName(
        QStringList{model.title, model.message, model.advice, model.team}.join(QLatin1Char('\n')));
}
