/*
 * Builds the Local sites card: a switch, a country picker row and an error line, refilled from
 * localSitesModel on each snapshot. Neither control changes anything by itself. Each turns into a
 * store call (requestOrderless or chooseOrderlessCountry), and the widgets then follow the model
 * the next apply brings. apply refills the picker under the m_filling flag, so the index changes
 * it causes are not sent back through picked as user choices.
 */
#include "ui/home/cards/VektamorOrderlessCard.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Controls.h"
#include "ui/common/QVCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The country box. Every pick may be a request to the panel, so the wheel turning over the page
// passes the box by and scrolls the page; it changes the country only while the box has the
// keyboard focus, which a click or Tab gives it and the wheel does not.
class CountryPickerBox : public QComboBox {
public:
    // StrongFocus lets a click or Tab focus the box but never the wheel, which wheelEvent relies
    // on.
    explicit CountryPickerBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            // The ignored event goes on to the parent widgets, so the page scrolls.
            event->ignore();
            return;
        }
        QComboBox::wheelEvent(event);
    }
};

} // namespace

VektamorOrderlessContent::VektamorOrderlessContent(VektamorStore* store, QWidget* parent)
    : StoreView(store, parent), m_switch(new VkSwitch(VkSwitch::Look::capsule, Theme::blue(), this)),
      m_pickerRow(new QWidget(this)), m_picker(new CountryPickerBox(m_pickerRow)),
      m_error(new PlainLabel(12, QFont::Normal, Theme::red(), this)) {
    setObjectName(QStringLiteral("localSites"));
    m_switch->setObjectName(QStringLiteral("localSitesSwitch"));
    m_picker->setObjectName(QStringLiteral("localSitesCountry"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    CardHeadingLook look;
    look.titleWeight = QFont::DemiBold;
    look.subtitle = Theme::textDim();
    look.subtitlePoints = 12;
    look.wrapSubtitle = true;
    const CardHeading heading = addCardHeading(column, look);
    m_title = heading.title;
    m_subtitle = heading.subtitle;
    heading.row->addWidget(m_switch, 0, Qt::AlignVCenter);
    auto* pickerLine = new QHBoxLayout(m_pickerRow);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    m_pickerLabel = new PlainLabel(13, QFont::Normal, Theme::text(), m_pickerRow);
    pickerLine->addWidget(m_pickerLabel);
    pickerLine->addWidget(m_picker, 1);
    column->addWidget(m_pickerRow);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    // A disabled switch's request is dropped, so only the model decides when one may be sent. No
    // country is passed with a switch request.
    connect(m_switch, &VkSwitch::requested, this, [this](bool wanted) {
        if (!m_switch->isEnabled())
            return;
        if (VektamorStore* s = this->store())
            s->requestOrderless(wanted, std::nullopt);
    });
    // Every index change lands in picked, including those that apply causes; picked screens those
    // out by m_filling.
    connect(m_picker, &QComboBox::currentIndexChanged, this, &VektamorOrderlessContent::picked);
    refresh();
}

void VektamorOrderlessContent::apply(const StoreSnapshot& snapshot) {
    m_model = localSitesModel(snapshot);
    m_switch->setChecked(m_model.on);
    m_switch->setEnabled(m_model.switchEnabled);
    m_title->setTextIfChanged(m_model.title);
    m_subtitle->setTextIfChanged(m_model.subtitle);
    m_pickerLabel->setTextIfChanged(m_model.pickerLabel);
    m_pickerRow->setVisible(m_model.picker);
    m_picker->setEnabled(m_model.pickerEnabled);
    // Set before the picker is touched: clear, addItem and setCurrentIndex can each emit
    // currentIndexChanged, and picked returns while this is true.
    m_filling = true;
    QStringList codes;
    for (const VektamorOrderlessCountry& country : m_model.countries)
        codes << country.code;
    QStringList shown;
    for (int i = 0; i < m_picker->count(); ++i)
        shown << m_picker->itemData(i).toString();
    // The items are rebuilt only when the codes, in order, differ from the items' data. For
    // example, shown {de, fr} against codes {de, fr} keeps the box as it is, while {fr, de}
    // rebuilds it.
    if (shown != codes) {
        m_picker->clear();
        for (const VektamorOrderlessCountry& country : m_model.countries)
            m_picker->addItem(country.displayName(), country.code);
    }
    // Set on every apply, so the country shown is always the model's, whatever was picked last.
    m_picker->setCurrentIndex(m_model.selected);
    m_filling = false;
    m_error->setVisible(m_model.error.has_value());
    m_error->setText(m_model.error.value_or(QString()));
}

void VektamorOrderlessContent::picked(int index) {
    VektamorStore* s = store();
    // A negative index means no item is current, as after clear.
    if (m_filling || index < 0 || !s)
        return;
    const QString code = m_picker->itemData(index).toString();
    // countryPick decides from a fresh snapshot whether this pick needs a request to the panel. If
    // it does not, only the code it returns is stored as the choice.
    const CountryPick pick = countryPick(storeSnapshot(*s), code);
    if (!pick.request) {
        s->chooseOrderlessCountry(pick.code);
        return;
    }
    s->requestOrderless(true, code);
}

QVCard* makeOrderlessCard(VektamorStore* store, QWidget* parent) {
    // The content is created without a parent and handed to the card, which is the one placed
    // under parent.
    auto* card = new QVCard(new VektamorOrderlessContent(store), parent);
    card->setObjectName(QStringLiteral("localSitesCard"));
    return card;
}
