/*
 * Builds the sign-in screen as a scrolling page that stacks the header, the maintenance banner, a
 * card with the credential form, a consent card and the footer. SignInButton is a painted, rounded
 * blue button that can show a spinner beside its label. Every text, visibility and enabled state
 * comes from signInModel(), built from the store's session and connection snapshots plus the
 * current field contents, and refresh() copies that model onto the widgets. Field edits and store
 * changes go through a CoalescedRefresh, so a burst of them gives one refresh on the next
 * event-loop turn. Submitting refreshes first and asks the store to sign in only when the button
 * is enabled.
 */
#include "ui/account/VektamorSignInView.h"

#include "app/VektamorStore.h"
#include "config/Links.h"
#include "config/Theme.h"
#include "panel/AccountKeychain.h"
#include "platform/UserDefaults.h"
#include "ui/account/VektamorFooter.h"
#include "ui/common/CoalescedRefresh.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"
#include "ui/home/VektamorHeader.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Both the button's minimum height and its size hint use this height.
constexpr int kButtonHeight = 48;

QLineEdit* credentialField(bool secure, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setFont(kitFont(13));
    // A secure field echoes as a password and asks input methods to hide the text and not predict
    // or capitalise it; a plain field only turns prediction and auto-capitalisation off.
    if (secure) {
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase);
    } else {
        field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    // The theme's colours are copied into the style sheet once, when the field is made.
    field->setStyleSheet(
        QStringLiteral("QLineEdit { padding: 12px; background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 10px; }")
            .arg(Theme::raised().name(), Theme::text().name(), Theme::stroke().name()));
    return field;
}

QString rememberedUsername() {
    const QVariant stored = platform::UserDefaults::standard().value(QString::fromLatin1(accountUsernameKey));
    // Only a stored string counts; no stored value, or a value of another type, gives an empty
    // name.
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

} // namespace

SignInButton::SignInButton(QWidget* parent) : QAbstractButton(parent) {
    setMinimumHeight(kButtonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // The spinner and label sit between two equal stretches, so they stay centred together whether
    // or not the spinner shows.
    row->addStretch(1);
    m_spinner = new VkSpinner(16, this);
    m_spinner->setColour(Qt::white);
    m_spinner->hide();
    row->addWidget(m_spinner);
    m_label = new PlainLabel(15, QFont::DemiBold, Qt::white, this);
    row->addWidget(m_label);
    row->addStretch(1);
    // The children let mouse events through, so a press anywhere on the button reaches
    // QAbstractButton and clicks it.
    for (QWidget* child : {static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_label)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SignInButton::setBusy(bool busy, const QString& text) {
    m_spinner->setVisible(busy);
    m_label->setTextIfChanged(text);
    // The button's own text is kept equal to the label's, so text() returns what is shown.
    setText(text);
}

QSize SignInButton::sizeHint() const {
    // The width 200 is only a hint; the expanding horizontal policy lets the button fill the form.
    return {200, kButtonHeight};
}

void SignInButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Only the rounded background is painted here; the children paint themselves. Disabled is
    // checked first, so a disabled button draws at half opacity even while down.
    if (!isEnabled())
        painter.setOpacity(0.5);
    else if (isDown())
        painter.setOpacity(0.8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::blue());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

VektamorSignInView::VektamorSignInView(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_refresh(new CoalescedRefresh([this] { refresh(); }, this)) {
    setObjectName(QStringLiteral("signInView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget and no horizontal scrolling, the page follows the viewport's width
    // and wrapped labels wrap to the visible width instead of widening the page.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("signInPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    m_header = new VektamorHeader(store, page);
    auto* headerBox = new QVBoxLayout;
    // The header sits in its own box so the extra 8-pixel top margin applies to it alone.
    headerBox->setContentsMargins(0, 8, 0, 0);
    headerBox->addWidget(m_header);
    column->addLayout(headerBox);

    m_banner = new VektamorMaintenanceBanner(store, page);
    column->addWidget(m_banner);

    auto* form = new QWidget;
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(12);
    m_title = new PlainLabel(17, QFont::DemiBold, Theme::text(), form);
    formColumn->addWidget(m_title);
    m_panelVersion = new PlainLabel(12, QFont::Normal, Theme::textDim(), form);
    m_panelVersion->setObjectName(QStringLiteral("panelVersion"));
    formColumn->addWidget(m_panelVersion);
    m_username = credentialField(false, form);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->setText(rememberedUsername());
    formColumn->addWidget(m_username);
    m_password = credentialField(true, form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    formColumn->addWidget(m_password);
    m_rememberMe = new VkSwitch(QString(), form);
    m_rememberMe->setObjectName(QStringLiteral("rememberMe"));
    // Toggling hands the choice straight to the store; refresh() blocks this signal while it sets
    // the switch from the model, so only the user's toggles reach the store.
    connect(m_rememberMe, &QAbstractButton::toggled, this, [this](bool on) { m_store.chooseRememberMe(on); });
    formColumn->addWidget(m_rememberMe);
    m_signIn = new SignInButton(form);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    connect(m_signIn, &QAbstractButton::clicked, this, &VektamorSignInView::submit);
    formColumn->addWidget(m_signIn);
    column->addWidget(new QVCard(form, page));

    auto* consent = new QWidget;
    consent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* consentColumn = new QVBoxLayout(consent);
    consentColumn->setContentsMargins(0, 0, 0, 0);
    consentColumn->setSpacing(8);
    auto* consentTitleRow = new QHBoxLayout;
    consentTitleRow->setSpacing(6);
    consentTitleRow->addWidget(
        new SymbolView(Symbol::lockShield, Theme::text(), symbolSideForText(13), consent));
    m_consentTitle = new PlainLabel(13, QFont::DemiBold, Theme::text(), consent);
    consentTitleRow->addWidget(m_consentTitle);
    consentTitleRow->addStretch(1);
    consentColumn->addLayout(consentTitleRow);
    m_consentText = new PlainLabel(12, QFont::Normal, Theme::textDim(), consent);
    m_consentText->setWordWrap(true);
    consentColumn->addWidget(m_consentText);
    m_allowText = new PlainLabel(12, QFont::Normal, Theme::textDim(), consent);
    m_allowText->setWordWrap(true);
    consentColumn->addWidget(m_allowText);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    // The link texts start empty and are set by refresh().
    m_privacy = new VkLinkButton(QString(), Theme::privacyURL(), 12, consent);
    m_terms = new VkLinkButton(QString(), Theme::termsURL(), 12, consent);
    links->addWidget(m_privacy);
    links->addWidget(m_terms);
    links->addStretch(1);
    consentColumn->addLayout(links);
    column->addWidget(new QVCard(consent, page));

    m_footer = new VektamorFooter(store, page);
    column->addWidget(m_footer);
    // The trailing stretch keeps the cards at the top when the page is taller than its content.
    column->addStretch(1);

    scroll->setWidget(page);
    // Both the viewport and the page fill with the theme background, so no default colour shows
    // around or below the page.
    for (QWidget* background : {static_cast<QWidget*>(scroll->viewport()), page}) {
        QPalette palette = background->palette();
        palette.setColor(QPalette::Window, Theme::background());
        background->setPalette(palette);
        background->setAutoFillBackground(true);
    }

    // Keystrokes and store changes only request a refresh, so the button's enabled state follows
    // the fields no later than the next turn.
    connect(m_username, &QLineEdit::textChanged, m_refresh, &CoalescedRefresh::request);
    connect(m_password, &QLineEdit::textChanged, m_refresh, &CoalescedRefresh::request);
    connect(&store, &VektamorStore::changed, m_refresh, &CoalescedRefresh::request);
    // The first refresh runs directly so the texts are in place before the view first paints.
    refresh();
}

void VektamorSignInView::refresh() {
    // The model sees the fields' raw texts.
    const SignInModel model = signInModel(sessionSnapshot(m_store), connectionSnapshot(m_store),
                                          {m_username->text(), m_password->text()});
    m_banner->setVisible(model.showBanner);
    m_title->setTextIfChanged(model.title);
    m_panelVersion->setVisible(model.showPanelVersion);
    m_panelVersion->setTextIfChanged(model.panelVersionText);
    m_username->setPlaceholderText(model.usernamePlaceholder);
    m_password->setPlaceholderText(model.passwordPlaceholder);
    m_rememberMe->setText(model.rememberMeText);
    // A new text changes the size hint of the switch and, below, of each link button;
    // updateGeometry tells their layouts to measure them again.
    m_rememberMe->updateGeometry();
    {
        // Without the blocker, setting the state from the model would emit toggled and be sent
        // back to the store as if the user had chosen it.
        const QSignalBlocker quiet(m_rememberMe);
        m_rememberMe->setChecked(model.rememberMe);
    }
    m_signIn->setBusy(model.showSpinner, model.buttonText);
    m_signIn->setEnabled(model.buttonEnabled);
    m_consentTitle->setTextIfChanged(model.consentTitle);
    m_consentText->setTextIfChanged(model.consentText);
    m_allowText->setTextIfChanged(model.allowText);
    m_privacy->setText(model.privacyText);
    m_privacy->updateGeometry();
    m_terms->setText(model.termsText);
    m_terms->updateGeometry();
}

void VektamorSignInView::submit() {
    // The button's state may lag the fields by one turn: check again.
    refresh();
    if (!m_signIn->isEnabled())
        return;
    // The user name passes through signInUsername before it reaches the store; the password goes
    // as typed.
    m_store.requestSignIn(signInUsername(m_username->text()), m_password->text());
}
