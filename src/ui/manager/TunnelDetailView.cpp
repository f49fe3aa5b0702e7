/*
 * Shows one tunnel in a read-only table driven by TunnelDetailViewModel, with a toggle button
 * embedded in the model's toggle row and an Edit button below. While the tunnel is active and the
 * view is shown, a one-second timer asks the tunnel for its runtime configuration. The tunnel
 * answers through RuntimeSink, which the view owns and hands out only as a weak_ptr, and the
 * answer goes into the model. Status changes start and stop the timer, a non-spontaneous hide
 * stops it and rejects an open editor, and editing first passes the owner check.
 */
#include "ui/manager/TunnelDetailView.h"

#include "platform/Strings.h"
#include "tunnel/TunnelsManager.h"
#include "ui/manager/TunnelDetailViewModel.h"
#include "ui/manager/TunnelEditor.h"
#include "ui/manager/TunnelStatusTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using platform::localizedString;

namespace {

// Forwards runtime replies to the view. Its QPointer drops a reply that arrives after the view is
// destroyed.
class RuntimeSink : public TunnelDetailTableViewController {
public:
    explicit RuntimeSink(TunnelDetailView* view) : m_view(view) {}
    void applyRuntimeConfiguration(const std::shared_ptr<TunnelConfiguration>& configuration) override {
        if (m_view)
            m_view->applyRuntimeConfiguration(configuration);
    }

private:
    QPointer<TunnelDetailView> m_view;
};

} // namespace

TunnelDetailView::TunnelDetailView(TunnelsManager* manager, TunnelContainer* tunnel,
                                   const ManagerServices& services, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_tunnel(tunnel), m_services(services),
      m_runtimeSink(std::make_shared<RuntimeSink>(this)) {
    m_model = new TunnelDetailViewModel(tunnel, &platform::Clock::system(), this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->horizontalHeader()->resizeSection(0, 150);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_editButton =
        new QPushButton(escapedMnemonicText(localizedString(QStringLiteral("macButtonEdit"))), this);
    m_editButton->setToolTip(localizedString(QStringLiteral("macToolTipEditTunnel")));
    // The editor needs the stored configuration; without it there is nothing to edit.
    m_editButton->setEnabled(TunnelEditor::canEdit(tunnel) && tunnel);
    connect(m_editButton, &QPushButton::clicked, this, &TunnelDetailView::handleEditTunnelAction);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_editButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    setMinimumSize(320, 120);

    m_timer.setInterval(std::chrono::seconds(1));
    connect(&m_timer, &QTimer::timeout, this, &TunnelDetailView::fetchRuntimeConfiguration);
    // A reset, as after a reload, or inserted or removed rows can move or drop the cell that holds
    // the toggle button, so the button is placed again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TunnelDetailView::placeToggleButton);
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this] { m_editButton->setEnabled(m_tunnel && TunnelEditor::canEdit(m_tunnel)); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TunnelDetailView::placeToggleButton);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TunnelDetailView::placeToggleButton);
    // Without a tunnel, no status signals arrive and the toggle and runtime fetches stay inert.
    if (tunnel) {
        connect(tunnel, &TunnelContainer::statusChanged, this, &TunnelDetailView::statusChanged);
        connect(tunnel, &TunnelContainer::isActivateOnDemandEnabledChanged, this,
                &TunnelDetailView::updateToggleButton);
        connect(tunnel, &TunnelContainer::hasOnDemandRulesChanged, this,
                &TunnelDetailView::updateToggleButton);
    }
    placeToggleButton();
}

TunnelDetailView::~TunnelDetailView() {
    m_timer.stop();
}

void TunnelDetailView::placeToggleButton() {
    const int row = m_model->toggleRow();
    // A negative row means the model has no toggle row, so no button is placed.
    if (row < 0)
        return;
    // If the toggle cell already holds this button, only its title and enabled state are
    // refreshed.
    if (m_toggleButton && m_table->indexWidget(m_model->index(row, 1)) == m_toggleButton)
        return updateToggleButton();
    auto* button = new QPushButton;
    button->setToolTip(localizedString(QStringLiteral("macToolTipToggleStatus")));
    connect(button, &QPushButton::clicked, this, &TunnelDetailView::handleToggleActiveStatusAction);
    // A new button is made only when the cell holds another widget or none.
    m_table->setIndexWidget(m_model->index(row, 1), button);
    m_toggleButton = button;
    updateToggleButton();
}

void TunnelDetailView::updateToggleButton() {
    if (!m_toggleButton || !m_tunnel)
        return;
    m_toggleButton->setText(escapedMnemonicText(tunnelstatus::toggleTitle(*m_tunnel)));
    m_toggleButton->setEnabled(tunnelstatus::isToggleEnabled(*m_tunnel));
}

void TunnelDetailView::statusChanged() {
    updateToggleButton();
    if (!m_tunnel)
        return;
    // Only active starts the updates and only inactive stops them. Other statuses leave the timer
    // as it is.
    if (m_tunnel->status() == TunnelStatus::active)
        startRuntimeConfigurationUpdates();
    else if (m_tunnel->status() == TunnelStatus::inactive)
        stopRuntimeConfigurationUpdates();
}

void TunnelDetailView::handleToggleActiveStatusAction() {
    if (m_manager && m_tunnel)
        tunnelstatus::toggle(*m_manager, m_tunnel);
}

void TunnelDetailView::handleEditTunnelAction() {
    if (!m_manager || !TunnelEditor::canEdit(m_tunnel) || !m_tunnel || m_editor || !m_services.ownerAuth)
        return;
    confirmPrivateDataAccess(
        *m_services.ownerAuth, localizedString(QStringLiteral("macViewPrivateData")), this, [this] {
            // Checked again because the owner check completes later, and another request may have
            // opened an editor in the meantime.
            if (m_editor)
                return;
            TunnelEditor* editor = TunnelEditor::create(m_manager, m_tunnel, m_services, this);
            if (!editor)
                return;
            editor->setAttribute(Qt::WA_DeleteOnClose);
            // A save reloads the model, and its reset then re-places the toggle button and
            // re-evaluates the Edit button.
            connect(editor, &TunnelEditor::tunnelSaved, this, [this] { m_model->reload(); });
            m_editor = editor;
            editor->open();
        });
}

void TunnelDetailView::fetchRuntimeConfiguration() {
    if (m_tunnel)
        m_tunnel->fetchRuntimeConfiguration(std::weak_ptr<TunnelDetailTableViewController>(m_runtimeSink));
}

void TunnelDetailView::applyRuntimeConfiguration(const std::shared_ptr<TunnelConfiguration>& configuration) {
    if (configuration)
        m_model->applyRuntimeConfiguration(*configuration);
}

void TunnelDetailView::startRuntimeConfigurationUpdates() {
    fetchRuntimeConfiguration();
    m_timer.start();
}

void TunnelDetailView::stopRuntimeConfigurationUpdates() {
    // Fetches once more before stopping, so the table receives a final reading.
    fetchRuntimeConfiguration();
    m_timer.stop();
}

void TunnelDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_tunnel && m_tunnel->status() == TunnelStatus::active)
        startRuntimeConfigurationUpdates();
}

void TunnelDetailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps its pane and its editor.
    if (event->spontaneous())
        return;
    // Non-spontaneous hides, such as the root swapping this pane out, close the editor and stop
    // the timer.
    if (m_editor)
        m_editor->reject();
    if (m_timer.isActive())
        stopRuntimeConfigurationUpdates();
}
