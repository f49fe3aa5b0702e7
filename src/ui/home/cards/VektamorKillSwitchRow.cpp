/*
 * Builds the kill switch card row and keeps it in step with the store. The constructor lays out
 * the icon, heading, note and switch, then runs one refresh. Each apply copies the snapshot's
 * killSwitchModel into the widgets, and paintEvent draws the card's fill and outline from that
 * same model. A flip of the switch is passed to the store as a request. The checked state shown is
 * always the one apply last set from the model.
 */
#include "ui/home/cards/VektamorKillSwitchRow.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Controls.h"
#include "ui/common/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

VektamorKillSwitchRow::VektamorKillSwitchRow(VektamorStore* store, QWidget* parent)
    : StoreView(store, parent), m_icon(new SymbolView(Symbol::shieldLock, 18, 32, this)),
      m_note(new PlainLabel(11, QFont::Normal, Palette::slate(), this)),
      m_switch(new VkSwitch(VkSwitch::Look::capsule, QColor(244, 63, 94), this)) {
    setObjectName(QStringLiteral("killSwitchCard"));
    m_switch->setObjectName(QStringLiteral("killSwitch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    CardHeadingLook look;
    look.subtitle = Palette::slateLight();
    look.titlePoints = 14;
    look.subtitlePoints = 12;
    look.lineSpacing = 1;
    look.wrapSubtitle = true;
    const CardHeading heading = addCardHeading(column, look);
    heading.row->setSpacing(10);
    // The icon goes in front of the titles at index 0 of the heading row, and the switch goes
    // after them at the end.
    heading.row->insertWidget(0, m_icon, 0, Qt::AlignVCenter);
    m_note->setWordWrap(true);
    // The note sits under the title and subtitle in the same text column, so it wraps with them.
    heading.titles->addWidget(m_note);
    heading.row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_title = heading.title;
    m_subtitle = heading.subtitle;
    connect(m_switch, &VkSwitch::requested, this, [this](bool wanted) {
        // A request is ignored when there is no store or when the model last disabled the switch.
        if (this->store() && m_switch->isEnabled())
            this->store()->chooseKillSwitch(wanted);
    });
    // Called last, once every widget that apply touches exists.
    refresh();
}

void VektamorKillSwitchRow::apply(const StoreSnapshot& snapshot) {
    m_model = killSwitchModel(snapshot);
    m_title->setTextIfChanged(m_model.title);
    m_subtitle->setTextIfChanged(m_model.subtitle);
    m_icon->setSymbol(m_model.filledIcon ? Symbol::shieldLockFill : Symbol::shieldLock, m_model.icon);
    m_icon->setTile(m_model.iconTile, 10);
    m_note->setVisible(m_model.note.has_value());
    m_note->setText(m_model.note.value_or(QString()));
    m_switch->setChecked(m_model.on);
    m_switch->setEnabled(m_model.enabled);
    // cardFill and outline are read only by paintEvent, and no child widget repaints them, so the
    // row asks for its own repaint.
    update();
}

void VektamorKillSwitchRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_model.cardFill);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_model.outline, 1));
    // The outline is inset by half a pixel, with a radius half a pixel smaller, so the 1-pixel pen
    // lies on whole pixels inside the fill's edge. For a 300×60 row it runs from 0.5,0.5 to
    // 299.5,59.5 with radius 13.5, against the fill's 14.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
}
