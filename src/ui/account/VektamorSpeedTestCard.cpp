/*
 * Formats speed-test results and runs tests for the Advanced tab's card. The speedcard functions
 * turn the tunnel status and a result into the hint, the rows and the button text, and the card
 * rebuilds its rows only when they differ from those shown. A run makes a VektamorSpeedTest engine
 * owned by the card and records the card in one shared static pointer, so a start in another card
 * stops it. The run's callback keeps any result, lets go of the engine if it is still the card's
 * own, refreshes and emits runFinished. stopRun cancels the task and deletes the engine at once,
 * and both a hide that is not spontaneous and the destructor call it.
 */
#include "ui/account/VektamorSpeedTestCard.h"

#include "app/TaskHandle.h"
#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace speedcard {

namespace {

// Shown for every missing value.
const QString kNone = QStringLiteral("—");

// One decimal, rounded: 12.345 with "Mbps" gives "12.3 Mbps"; only a missing value gives the dash.
QString oneDecimal(const std::optional<double>& value, const QString& unit) {
    if (!value)
        return kNone;
    return QString::number(*value, 'f', 1) + u' ' + unit;
}

} // namespace

QString hint(TunnelStatus status) {
    return status == TunnelStatus::active
               ? translate(QStringLiteral(
                     "Measures latency, download and upload through your Vektamor connection."))
               : translate(QStringLiteral("You are not connected, so this measures your normal internet."));
}

std::vector<Row> rows(const VektamorSpeedResult& result) {
    std::vector<Row> out;
    // Latency is cut to whole milliseconds, so 23.9 gives "23 ms"; a missing or non-finite value
    // shows the dash, which also keeps NaN and infinity away from the qint64 cast.
    const QString latency =
        result.latencyMs && std::isfinite(*result.latencyMs)
            ? QString::number(static_cast<qint64>(std::trunc(*result.latencyMs))) + QStringLiteral(" ms")
            : kNone;
    out.push_back({translate(QStringLiteral("Latency")), latency});
    out.push_back({translate(QStringLiteral("Jitter")), oneDecimal(result.jitterMs, QStringLiteral("ms"))});
    out.push_back(
        {translate(QStringLiteral("Download")), oneDecimal(result.downloadMbps, QStringLiteral("Mbps"))});
    out.push_back(
        {translate(QStringLiteral("Upload")), oneDecimal(result.uploadMbps, QStringLiteral("Mbps"))});
    // The server row comes only with a known colo, so there are four or five rows.
    if (result.colo)
        out.push_back({translate(QStringLiteral("Test server")), *result.colo});
    return out;
}

QString buttonText(bool running) {
    return running ? translate(QStringLiteral("Testing… about 25 s"))
                   : translate(QStringLiteral("Run speed test"));
}

} // namespace speedcard

namespace {

// The card whose test is running, if any: a second card's start stops it.
QPointer<VektamorSpeedTestCard>& activeCard() {
    // A function-local QPointer shared by every card; it turns null when its card is destroyed, so
    // a destroyed card is never stopped.
    static QPointer<VektamorSpeedTestCard> card;
    return card;
}

} // namespace

VektamorSpeedTestCard::VektamorSpeedTestCard(VektamorStore& store, VektamorSpeedTest::Options options,
                                             QWidget* parent)
    : QWidget(parent), m_store(store), m_options(std::move(options)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* stack = nullptr;
    QVCard* card = accountui::card(10, &stack, this);
    outer->addWidget(card);

    // The heading's subtitle, in the dim colour and 10 pixels under the title, holds the hint.
    const CardHeading heading = addCardHeading(stack, accountui::titleLook(10, Theme::textDim()));
    m_title = heading.title;
    m_hint = heading.subtitle;
    m_hint->setObjectName(QStringLiteral("speedHint"));

    // The rows get their own holder so refresh() can hide the whole block while there is no
    // result.
    auto* rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    stack->addWidget(rowsHolder);

    auto* buttonRow = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(8);
    auto* spinner = new VkSpinner(13, buttonRow);
    spinner->setColour(Theme::blue());
    m_spinner = spinner;
    // The button is made without a parent; buttonLayout->addWidget reparents it to the button row.
    m_button = accountui::textButton(QString(), 14, QFont::DemiBold, Theme::blue());
    m_button->setObjectName(QStringLiteral("runSpeedTest"));
    buttonLayout->addWidget(m_spinner);
    buttonLayout->addWidget(m_button);
    buttonLayout->addStretch(1);
    stack->addWidget(buttonRow);

    connect(m_button, &QAbstractButton::clicked, this, &VektamorSpeedTestCard::startRun);
    connect(&m_store, &VektamorStore::changed, this, &VektamorSpeedTestCard::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorSpeedTestCard::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    // retranslate() sets the title and runs the first refresh, which fills the hint and button
    // text and hides the empty rows.
    retranslate();
}

VektamorSpeedTestCard::~VektamorSpeedTestCard() {
    // The engine is a child: destroying it with the card aborts the run's requests.
    stopRun();
}

void VektamorSpeedTestCard::startRun() {
    // A start while this card already runs does nothing.
    if (m_engine)
        return;
    // The other card's run is stopped before this engine exists, so two tests never overlap.
    if (VektamorSpeedTestCard* other = activeCard(); other && other != this)
        other->stopRun();
    auto* engine = new VektamorSpeedTest(m_options, this);
    m_engine = engine;
    activeCard() = this;
    // m_engine is already set, so this refresh shows the running state: the spinner, the running
    // text and a disabled button.
    refresh();
    QPointer<VektamorSpeedTestCard> self(this);
    // The callback holds QPointers to the card and the engine, so it does nothing for a destroyed
    // card and can tell whether its engine still exists; the task handle lets stopRun cancel it.
    m_runTask = engine->start(m_seconds, [self, engine = QPointer<VektamorSpeedTest>(engine)](
                                             std::optional<VektamorSpeedResult> result) {
        if (!self)
            return;
        // A stopped run leaves the last result on screen.
        if (result)
            self->m_result = std::move(result);
        // A run ended by stopRun() has already let go of its engine.
        if (engine && self->m_engine == engine) {
            // The engine is released only while it is still this card's own; deleteLater defers
            // its deletion to the event loop, so it outlives this callback's return.
            self->m_engine = nullptr;
            if (activeCard() == self)
                activeCard() = nullptr;
            engine->deleteLater();
        }
        self->refresh();
        // Emitted after the refresh, whether or not a result came.
        emit self->runFinished();
    });
}

void VektamorSpeedTestCard::stopRun() {
    // Without an engine nothing runs, so a second call does nothing.
    if (!m_engine)
        return;
    // Stopping the task and destroying the engine end the run and its requests at once.
    if (m_runTask)
        m_runTask->cancel();
    // m_engine is cleared and the shared pointer released before the engine is deleted, so
    // running() is already false and no other card can reach it.
    VektamorSpeedTest* engine = m_engine;
    m_engine = nullptr;
    if (activeCard() == this)
        activeCard() = nullptr;
    // A direct delete, not deleteLater, so the run's requests end at once.
    delete engine;
}

void VektamorSpeedTestCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the tab or closing the sheet ends the run; a minimised window does not.
    if (!event->spontaneous())
        stopRun();
}

void VektamorSpeedTestCard::retranslate() {
    m_title->setText(translate(QStringLiteral("Speed test")));
    refresh();
}

void VektamorSpeedTestCard::refresh() {
    // The hint follows the store's tunnel status; this runs on every store change.
    m_hint->setText(speedcard::hint(m_store.status()));
    const bool isRunning = running();
    m_button->setText(speedcard::buttonText(isRunning));
    m_button->setEnabled(!isRunning);
    m_spinner->setVisible(isRunning);
    std::vector<speedcard::Row> rows = m_result ? speedcard::rows(*m_result) : std::vector<speedcard::Row>();
    // Rows are compared by label and value and rebuilt only on a difference, so frequent store
    // changes do not recreate the widgets.
    if (rows != m_shownRows) {
        accountui::clearLayout(m_rows);
        for (const speedcard::Row& row : rows)
            m_rows->addWidget(accountui::valueRow(row.label, row.value, 13));
        m_shownRows = std::move(rows);
    }
    // The block is hidden until a result exists.
    m_rows->parentWidget()->setVisible(m_result.has_value());
}
