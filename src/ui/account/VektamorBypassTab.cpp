/*
 * Builds the settings tab where the user types an IP or domain, adds it to the store's bypass
 * list, and removes single entries or clears the whole list. Every edit goes through a
 * BypassEditing set of callbacks, which by default are bound to the store. The typed text and the
 * last rejection live in BypassTabState. refresh turns the store's hosts and that state into a
 * BypassTabModel and applies it. It runs after each keystroke, each Add click, each store change
 * and each retranslate, and it rebuilds the row widgets only when the rows or the empty-text flag
 * differ from the model last shown.
 */
#include "ui/account/VektamorBypassTab.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/common/CardHeading.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// A pure mapping with no widget access. Add is enabled for any typed text, blanks included. The
// empty text and "Clear all" each depend only on whether the list is empty, so exactly one of them
// applies. Example: hosts {} and entry "a" give addEnabled true, showEmptyText true and
// showClearAll false.
BypassTabModel bypassTabModel(const QStringList& hosts, const QString& entry,
                              const std::optional<QString>& error) {
    BypassTabModel model;
    model.addEnabled = !entry.isEmpty();
    model.error = error;
    model.showEmptyText = hosts.isEmpty();
    model.rows = hosts;
    model.showClearAll = !hosts.isEmpty();
    return model;
}

BypassEditing storeBypassEditing(VektamorStore& store) {
    // A QPointer, so that callbacks outliving the store do nothing. In that case add returns no
    // error text, which BypassTabState::add takes as acceptance and clears the field.
    QPointer<VektamorStore> target(&store);
    BypassEditing editing;
    editing.add = [target](const QString& entry) -> std::optional<QString> {
        if (!target)
            return std::nullopt;
        return target->addBypassEntry(entry);
    };
    editing.remove = [target](const QString& entry) {
        if (target)
            target->removeBypassEntry(entry);
    };
    editing.clearAll = [target] {
        if (!target)
            return;
        // Saved at once by the store; no confirmation is asked.
        target->clearBypassList();
    };
    return editing;
}

void BypassTabState::add(const BypassEditing& editing) {
    // The store's verdict replaces any earlier error: an accepted entry clears the old message,
    // and a rejected one shows the new one.
    error = editing.add(entry);
    if (!error)
        entry.clear();
}

VektamorBypassTab::VektamorBypassTab(VektamorStore& store, QWidget* parent)
    : VektamorBypassTab(store, storeBypassEditing(store), parent) {}

// This constructor takes the edits separately, so a caller can route Add, Remove and Clear all
// elsewhere while the list is still read from the store. The widgets are built top to bottom:
// heading, entry row, error, rows, lookup note, then the second card.
VektamorBypassTab::VektamorBypassTab(VektamorStore& store, BypassEditing editing, QWidget* parent)
    : QWidget(parent), m_store(store), m_editing(std::move(editing)) {
    setObjectName(QStringLiteral("bypassTab"));
    auto* cards = new QVBoxLayout(this);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);

    QVBoxLayout* stack = nullptr;
    // card hands back its inner layout through the out-parameter, and every later addWidget on
    // stack depends on that.
    cards->addWidget(accountui::card(10, &stack));
    const CardHeading heading = addCardHeading(stack, accountui::titleLook(10, Theme::textDim()));
    m_title = heading.title;
    m_explanation = heading.subtitle;

    auto* entryRow = new QHBoxLayout;
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("bypassEntry"));
    m_field->setFont(accountui::font(14));
    m_field->setFrame(false);
    m_field->setTextMargins(10, 10, 10, 10);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border-radius: 10px; }")
                               .arg(Theme::raised().name(), Theme::text().name()));
    m_add = accountui::textButton(QString(), 14, QFont::DemiBold, Theme::blue());
    m_add->setObjectName(QStringLiteral("bypassAdd"));
    entryRow->addWidget(m_field, 1);
    entryRow->addWidget(m_add);
    stack->addLayout(entryRow);

    m_error = accountui::label(QString(), 12, QFont::Normal, Theme::red());
    m_error->setObjectName(QStringLiteral("bypassError"));
    stack->addWidget(m_error);

    m_list = accountui::addRowStack(stack, 10);

    m_lookupNote = accountui::label(QString(), 11, QFont::Normal, Theme::textDim());
    stack->addWidget(m_lookupNote);

    QVBoxLayout* second = nullptr;
    cards->addWidget(accountui::card(10, &second));
    m_perApp = accountui::label(QString(), 12, QFont::Normal, Theme::textDim());
    second->addWidget(m_perApp);

    // Return adds nothing: only the button does.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.entry = text;
        refresh();
    });
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        // After add, m_state.entry is either unchanged (rejected) or empty (accepted). The field
        // is written only in the second case, so a rejected entry keeps the user's cursor and text
        // untouched.
        m_state.add(m_editing);
        if (m_field->text() != m_state.entry)
            m_field->setText(m_state.entry);
        refresh();
    });
    // Adds, removes and clears made through the store come back here through its change signal,
    // which is what redraws the list.
    connect(&m_store, &VektamorStore::changed, this, &VektamorBypassTab::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorBypassTab::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    retranslate();
}

void VektamorBypassTab::retranslate() {
    m_title->setText(translate(QStringLiteral("IPs & domains")));
    m_explanation->setText(translate(QStringLiteral(
        "Listed IPs and domains use your normal internet instead of Vektamor. Changes apply while you stay "
        "connected; the VPN pauses for about a second.")));
    m_field->setPlaceholderText(translate(QStringLiteral("IP or domain")));
    m_add->setText(translate(QStringLiteral("Add")));
    m_lookupNote->setText(translate(QStringLiteral(
        "A domain is looked up when you add it and when you connect; its current IPv4 and IPv6 addresses use "
        "your normal internet.")));
    m_perApp->setText(translate(QStringLiteral("Per-app bypass is not available on Linux. Vektamor on Linux "
                                               "can exclude IP addresses and domains only.")));
    // Dropping the cached model forces a rebuild, because the row widgets hold translated
    // "Remove", "Clear all" and empty-list texts. The cache comparison in refresh looks only at
    // rows and the empty flag, so it would otherwise keep the old language.
    m_shown.reset();
    refresh();
}

void VektamorBypassTab::refresh() {
    // Button state and error are applied on every call, because they change with each keystroke
    // even when the list does not.
    const BypassTabModel model = bypassTabModel(m_store.bypassHosts(), m_state.entry, m_state.error);
    m_add->setEnabled(model.addEnabled);
    m_error->setVisible(model.error.has_value());
    m_error->setText(model.error.value_or(QString()));
    // Same hosts and same empty flag: the rows on screen are already right, so only the cached
    // model is updated.
    if (m_shown && m_shown->rows == model.rows && m_shown->showEmptyText == model.showEmptyText) {
        m_shown = model;
        return;
    }
    m_shown = model;
    // Old rows and their Remove connections go before the new ones are built.
    accountui::clearLayout(m_list);
    if (model.showEmptyText) {
        QLabel* empty = accountui::label(translate(QStringLiteral("No IPs or domains excluded yet")), 12,
                                         QFont::Normal, Theme::textDim());
        empty->setObjectName(QStringLiteral("bypassEmpty"));
        m_list->addWidget(empty);
    }
    for (const QString& entry : model.rows) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("bypassRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        QLabel* text = accountui::label(entry, 14, QFont::Normal, Theme::text());
        text->setFont(accountui::font(14, QFont::Normal, true));
        text->setObjectName(QStringLiteral("bypassHost"));
        layout->addWidget(text, 1);
        QAbstractButton* remove =
            accountui::textButton(translate(QStringLiteral("Remove")), 12, QFont::Normal, Theme::red());
        remove->setObjectName(QStringLiteral("bypassRemove"));
        layout->addWidget(remove);
        // The list redraws on the store's next change signal, after this button's click is over.
        connect(remove, &QAbstractButton::clicked, this, [this, entry] { m_editing.remove(entry); });
        m_list->addWidget(row);
    }
    // "Clear all" is the last item of the row stack and is shown only when there is something to
    // clear.
    if (model.showClearAll) {
        QAbstractButton* clear =
            accountui::textButton(translate(QStringLiteral("Clear all")), 12, QFont::Normal, Theme::red());
        clear->setObjectName(QStringLiteral("bypassClearAll"));
        connect(clear, &QAbstractButton::clicked, this, [this] { m_editing.clearAll(); });
        m_list->addWidget(clear, 0, Qt::AlignLeading);
    }
}
