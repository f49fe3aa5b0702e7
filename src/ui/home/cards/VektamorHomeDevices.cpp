/*
 * Shows the devices card on the home screen. VektamorHomeDevicesContent, a StoreView, builds the
 * heading, a column of device rows, a message, a note and a show-all button once. apply turns each
 * snapshot, the show-all flag and the machine's host name into a devices model and updates those
 * widgets. Showing the widget clears the remembered admin flag and refreshes, which makes the next
 * visible apply request devices again; hiding it cancels a pending request. makeHomeDevicesCard
 * wraps the content in a QVCard.
 */
#include "ui/home/cards/VektamorHomeDevices.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Palette.h"
#include "ui/common/QVCard.h"
#include "ui/home/HomePainting.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

// Each row shows a blue laptop symbol beside the device name, with the detail line below it in a
// smaller, dimmer font.
QWidget* deviceRowWidget(const DeviceRow& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("deviceRow"));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* icon = new SymbolView(Symbol::laptop, 14, 18, widget);
    icon->setSymbol(Symbol::laptop, Palette::blue());
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new PlainLabel(13, QFont::DemiBold, Theme::text(), widget);
    name->setText(row.name);
    texts->addWidget(name);
    auto* detail = new PlainLabel(11, QFont::Normal, Palette::slateLight(), widget);
    detail->setText(row.detail);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    return widget;
}

} // namespace

VektamorHomeDevicesContent::VektamorHomeDevicesContent(VektamorStore* store, QWidget* parent)
    : StoreView(store, parent), m_count(new PlainLabel(12, QFont::DemiBold, Palette::green(), this)),
      m_rows(new QVBoxLayout), m_message(new PlainLabel(12, QFont::Normal, Palette::slateLight(), this)),
      m_note(new PlainLabel(11, QFont::Normal, Palette::slateLight(), this)),
      m_showAllButton(new QPushButton(this)) {
    setObjectName(QStringLiteral("devices"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    CardHeadingLook look;
    look.titlePoints = 13;
    const CardHeading heading = addCardHeading(column, look);
    m_title = heading.title;
    heading.row->addWidget(m_count);
    m_rows->setSpacing(8);
    column->addLayout(m_rows);
    m_message->setWordWrap(true);
    m_note->setWordWrap(true);
    column->addWidget(m_message);
    column->addWidget(m_note);
    m_showAllButton->setObjectName(QStringLiteral("showAllDevices"));
    m_showAllButton->setFlat(true);
    m_showAllButton->setCursor(Qt::PointingHandCursor);
    m_showAllButton->setFont(homeFont(12, QFont::DemiBold));
    m_showAllButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
            .arg(Palette::blue().name()));
    column->addWidget(m_showAllButton, 0, Qt::AlignLeft);
    // Once clicked, show-all stays on; nothing here sets it back to false.
    connect(m_showAllButton, &QPushButton::clicked, this, [this] {
        m_showAll = true;
        refresh();
    });
    refresh();
}

void VektamorHomeDevicesContent::apply(const StoreSnapshot& snapshot) {
    QString host = QSysInfo::machineHostName();
    m_model = devicesModel(snapshot, m_showAll, host);
    m_title->setTextIfChanged(m_model.title);
    m_count->setText(m_model.count);
    m_count->setColour(m_model.countColor);
    // Rows are rebuilt only when what they show changed.
    bool same = m_rowWidgets.size() == m_model.rows.size();
    for (qsizetype i = 0; same && i < m_rowWidgets.size(); ++i)
        same = m_rowWidgets[i]->property("row").toStringList() ==
               QStringList{m_model.rows[i].name, m_model.rows[i].detail};
    if (!same) {
        // Deleting the row widgets also removes them from m_rows before the new rows are added.
        qDeleteAll(m_rowWidgets);
        m_rowWidgets.clear();
        for (const DeviceRow& row : m_model.rows) {
            QWidget* widget = deviceRowWidget(row, this);
            widget->setProperty("row", QStringList{row.name, row.detail});
            m_rows->addWidget(widget);
            m_rowWidgets.append(widget);
        }
    }
    m_message->setVisible(m_model.message.has_value());
    m_message->setText(m_model.message.value_or(QString()));
    m_note->setVisible(m_model.note.has_value());
    m_note->setText(m_model.note.value_or(QString()));
    m_showAllButton->setVisible(m_model.showAll.has_value());
    m_showAllButton->setText(m_model.showAll.value_or(QString()));
    // A load starts only while visible and when no load has been recorded yet or the admin flag
    // has changed since the last one.
    if (isVisible() && (!m_loadedForAdmin || *m_loadedForAdmin != snapshot.session.isAdmin))
        startLoad();
}

void VektamorHomeDevicesContent::showEvent(QShowEvent* event) {
    StoreView::showEvent(event);
    // Clearing the flag makes the apply that the refresh below triggers start a new load.
    m_loadedForAdmin.reset();
    refresh();
}

void VektamorHomeDevicesContent::hideEvent(QHideEvent* event) {
    StoreView::hideEvent(event);
    // m_load is kept after the cancel; startLoad clears it before the next request.
    if (m_load)
        m_load->cancel();
}

void VektamorHomeDevicesContent::startLoad() {
    // Any earlier request is cancelled first, so at most one load is pending at a time.
    if (m_load)
        m_load->cancel();
    m_load.reset();
    VektamorStore* s = store();
    if (!s)
        return;
    // The admin flag is recorded even for non-admins, so apply does not retry on every snapshot.
    // Only admins go on to request devices.
    m_loadedForAdmin = s->isAdmin();
    if (!s->isAdmin())
        return;
    m_load = s->requestDevices();
}

QVCard* makeHomeDevicesCard(VektamorStore* store, QWidget* parent) {
    // The content is created without a parent; the QVCard takes it over.
    auto* card = new QVCard(new VektamorHomeDevicesContent(store), parent);
    card->setObjectName(QStringLiteral("devicesCard"));
    return card;
}
