/*
 * Builds the tunnel manager window's content: the tunnel list on the left and a container on the
 * right that holds one detail widget at a time. The list's tunnelsSelected and tunnelsListEmpty
 * signals choose that widget: a delete pane for several rows, a TunnelDetailView for a tunnel the
 * current user owns, an unusable-tunnel pane otherwise, and an import pane for an empty list.
 * setDetailContent swaps the chosen widget in. m_detail is set only while a TunnelDetailView is
 * shown, so the toggle and edit commands report unhandled at other times, while the other commands
 * go to the list.
 */
#include "ui/manager/ManageTunnelsRoot.h"

#include "platform/Strings.h"
#include "tunnel/TunnelsManager.h"
#include "ui/manager/ImportPanel.h"
#include "ui/manager/TunnelDetailView.h"
#include "ui/manager/TunnelsListView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localizedFormat;
using platform::localizedString;

namespace {

// Shared with the tunnels tracker and able to outlive the root, it reaches the root through a
// QPointer. Once the root is destroyed, each method returns null or false, or does nothing.
class RootAdapter : public ManageTunnelsRootViewController {
public:
    RootAdapter(ManageTunnelsRoot* root, std::shared_ptr<AlertPresenter> alerts)
        : m_root(root), m_alerts(std::move(alerts)) {}
    TunnelsListTableViewController* tunnelsListViewController() override {
        return m_root ? m_root->tunnelsList()->trackerAdapter().get() : nullptr;
    }
    bool isWindowVisible() const override { return m_root && m_root->window()->isVisible(); }
    void presentAlertSheet(const AlertText& alert) override {
        if (m_root && m_alerts)
            m_alerts->presentAlert(alert.title, alert.message, m_root);
    }

private:
    QPointer<ManageTunnelsRoot> m_root;
    std::shared_ptr<AlertPresenter> m_alerts;
};

} // namespace

ButtonedDetailPane::ButtonedDetailPane(QWidget* parent) : QWidget(parent) {
    m_button = new QPushButton(this);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (onButtonClicked)
            onButtonClicked();
    });
    // The stretches above and below keep the single button centred vertically. The caller sets its
    // text and click action.
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setMinimumSize(320, 120);
}

UnusableTunnelDetailPane::UnusableTunnelDetailPane(QWidget* parent) : QWidget(parent) {
    auto* message = new QLabel(localizedString(QStringLiteral("macUnusableTunnelMessage")), this);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* info = new QLabel(localizedString(QStringLiteral("macUnusableTunnelInfo")), this);
    info->setTextFormat(Qt::PlainText);
    info->setWordWrap(true);
    m_button = new QPushButton(
        escapedMnemonicText(localizedString(QStringLiteral("macUnusableTunnelButtonTitleDeleteTunnel"))),
        this);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (onButtonClicked)
            onButtonClicked();
    });
    auto* stack = new QWidget(this);
    // The fixed width makes the word-wrapped info label break within 360 pixels instead of
    // widening the pane.
    stack->setFixedWidth(360);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(20, 20, 20, 20);
    stackLayout->setSpacing(20);
    stackLayout->addWidget(message);
    stackLayout->addWidget(info);
    stackLayout->addSpacing(10);
    stackLayout->addWidget(m_button, 0, Qt::AlignLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(stack, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setMinimumSize(420, 240);
}

ManageTunnelsRoot::ManageTunnelsRoot(TunnelsManager* manager, const ManagerServices& services,
                                     QWidget* parent)
    : QWidget(parent), m_manager(manager), m_services(services),
      m_adapter(std::make_shared<RootAdapter>(this, services.alerts)) {
    m_container = new QWidget(this);
    auto* containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new TunnelsListView(manager, services, this);
    connect(m_list, &TunnelsListView::tunnelsSelected, this, &ManageTunnelsRoot::tunnelsSelected);
    connect(m_list, &TunnelsListView::tunnelsListEmpty, this, &ManageTunnelsRoot::tunnelsListEmpty);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(m_list);
    layout->addWidget(m_container, 1);
    // Runs after the signal connections, so any selection signal it emits reaches tunnelsSelected
    // or tunnelsListEmpty, and the container already exists to receive the pane.
    m_list->initialSelection();
}

ManageTunnelsRoot::~ManageTunnelsRoot() = default;

void ManageTunnelsRoot::setDetailContent(QWidget* content) {
    // Setting the widget already shown does nothing, which lets callers reuse the current pane.
    if (m_content == content)
        return;
    if (m_content) {
        m_content->hide();
        // Deferred deletion lets a call that started inside the old widget, such as its button's
        // click, finish first. Hiding a TunnelDetailView here also makes it reject an open editor
        // and stop its timer.
        m_content->deleteLater();
    }
    m_content = content;
    m_container->layout()->addWidget(content);
    content->show();
}

void ManageTunnelsRoot::tunnelsSelected(const QList<int>& rows) {
    if (rows.isEmpty() || !m_manager)
        return;
    if (rows.size() > 1) {
        // Reuses a delete or import pane that is already shown, overwriting its text and click
        // action. For example, three selected rows put "3" into the format string.
        auto* pane = qobject_cast<ButtonedDetailPane*>(m_content.data());
        if (!pane || m_detail)
            pane = new ButtonedDetailPane(m_container);
        pane->button()->setText(escapedMnemonicText(
            localizedFormat(QStringLiteral("macButtonDeleteTunnels (%d)"), {QString::number(rows.size())})));
        pane->onButtonClicked = [list = QPointer<TunnelsListView>(m_list)] {
            if (list)
                list->handleRemoveTunnelAction();
        };
        setDetailContent(pane);
        m_detail = nullptr;
        return;
    }
    TunnelContainer* tunnel = m_list->model()->tunnelAt(rows.first());
    // A row with no tunnel leaves the current pane as it is.
    if (!tunnel)
        return;
    if (tunnel->isOwnedByCurrentUser()) {
        // Reselecting the tunnel already shown keeps its view, so an editor opened from it is not
        // closed by a rebuild.
        if (m_detail && m_detail->tunnel() == tunnel && m_content == m_detail)
            return;
        auto* detail = new TunnelDetailView(m_manager, tunnel, m_services, m_container);
        setDetailContent(detail);
        m_detail = detail;
        return;
    }
    auto* pane = qobject_cast<UnusableTunnelDetailPane*>(m_content.data());
    if (!pane)
        pane = new UnusableTunnelDetailPane(m_container);
    pane->onButtonClicked = [list = QPointer<TunnelsListView>(m_list)] {
        if (list)
            list->handleRemoveTunnelAction();
    };
    setDetailContent(pane);
    m_detail = nullptr;
}

void ManageTunnelsRoot::tunnelsListEmpty() {
    auto* pane = new ButtonedDetailPane(m_container);
    pane->button()->setText(escapedMnemonicText(localizedString(QStringLiteral("macButtonImportTunnels"))));
    // Captures the root by QPointer and reads its manager and services only when the button is
    // clicked.
    pane->onButtonClicked = [self = QPointer<ManageTunnelsRoot>(this)] {
        if (self)
            presentImportPanel(self->m_manager, self, self->m_services);
    };
    setDetailContent(pane);
    m_detail = nullptr;
}

bool ManageTunnelsRoot::handleViewLogAction() {
    m_list->handleViewLogAction();
    return true;
}

bool ManageTunnelsRoot::handleAddEmptyTunnelAction() {
    m_list->handleAddEmptyTunnelAction();
    return true;
}

bool ManageTunnelsRoot::handleImportTunnelAction() {
    m_list->handleImportTunnelAction();
    return true;
}

bool ManageTunnelsRoot::handleExportTunnelsAction() {
    m_list->handleExportTunnelsAction();
    return true;
}

bool ManageTunnelsRoot::handleRemoveTunnelAction() {
    if (!m_list->canRemove())
        return false;
    m_list->handleRemoveTunnelAction();
    return true;
}

// With several rows, an unusable tunnel or an empty list selected, m_detail is null and the
// command returns false.
bool ManageTunnelsRoot::handleToggleActiveStatusAction() {
    if (!m_detail)
        return false;
    m_detail->handleToggleActiveStatusAction();
    return true;
}

bool ManageTunnelsRoot::handleEditTunnelAction() {
    if (!m_detail)
        return false;
    m_detail->handleEditTunnelAction();
    return true;
}
