/*
 * Tests the tunnel detail view and its row model against a manager over a scripted backend. It
 * covers the row layout of an inactive one-peer tunnel, runtime rows that appear once the tunnel
 * is active and then change in place, and peers added and removed by a runtime configuration. It
 * also covers owner authentication before editing, rebuilding after a saved edit, and the toggle
 * button's state. QAbstractItemModelTester in fatal mode aborts at the first inconsistent model
 * signal while rows change.
 */
#include "WidgetTestSupport.h"

#include "platform/Strings.h"
#include "ui/manager/ConfTextView.h"
#include "ui/manager/TunnelDetailView.h"
#include "ui/manager/TunnelDetailViewModel.h"
#include "ui/manager/TunnelEditor.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QSignalSpy>

using namespace widgettest;
using IF = TunnelViewModel::InterfaceField;
using PF = TunnelViewModel::PeerField;
using Row = TunnelDetailViewModel::Row;
using platform::localizedString;

namespace {

// A key=value runtime dump for one peer whose rx_bytes is the given number. The interface key is
// 64 hex digits and the peer key is kKeys[1] converted from base64 to hex.
QByteArray runtimeDump(int rx) {
    return QByteArray("private_key=") + QByteArray("01").repeated(32) +
           "\nlisten_port=51820\npublic_key=" + QByteArray::fromBase64(kKeys[1]).toHex() +
           "\nendpoint=198.51.100.7:51820\nallowed_ip=0.0.0.0/0\nrx_bytes=" + QByteArray::number(rx) +
           "\ntx_bytes=99\nlast_handshake_time_sec=1700000000\nlast_handshake_time_nsec=0\n";
}

// A row compares by kind, field as an int and a third value. The third value is 0 for interface
// rows and the peer index plus one for peer rows.
Row interfaceRow(IF field) {
    return Row{Row::Kind::interfaceField, static_cast<int>(field), 0};
}
Row peerRow(PF field, int peer = 0) {
    return Row{Row::Kind::peerField, static_cast<int>(field), peer + 1};
}

class DetailTest : public WidgetTest {};

} // namespace

TEST_F(DetailTest, OnePeerInactiveTunnelShowsItsFieldsInOrder) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    TunnelDetailViewModel model(tunnel);
    // Interface fields, a toggle row, a spacer, peer 0's three fields, another spacer and the
    // on-demand row. The third values 0, 1 and 2 count up through the sections. An inactive tunnel
    // has no rx, tx or handshake rows.
    const QList<Row> expected = {
        interfaceRow(IF::name),       interfaceRow(IF::status),     interfaceRow(IF::publicKey),
        interfaceRow(IF::addresses),  interfaceRow(IF::mtu),        interfaceRow(IF::toggleStatus),
        Row{Row::Kind::spacer, 0, 0}, peerRow(PF::publicKey),       peerRow(PF::endpoint),
        peerRow(PF::allowedIPs),      Row{Row::Kind::spacer, 0, 1}, Row{Row::Kind::onDemand, 0, 2},
    };
    EXPECT_EQ(model.rows(), expected);
    // valueText indexes are positions in the list above: 0 is the name, 1 the status, 5 the toggle
    // and 11 the on-demand row.
    EXPECT_EQ(model.valueText(0), QStringLiteral("Office"));
    EXPECT_EQ(model.valueText(1), localizedString(QStringLiteral("tunnelStatusInactive")));
    EXPECT_EQ(model.valueText(5), localizedString(QStringLiteral("macToggleStatusButtonActivate")));
    // Row 0 (the name) and row 7 (the peer's public key) are the ones drawn with bold keys.
    EXPECT_TRUE(model.data(model.index(0, 0), TunnelDetailViewModel::BoldKeyRole).toBool());
    EXPECT_TRUE(model.data(model.index(7, 0), TunnelDetailViewModel::BoldKeyRole).toBool());
    EXPECT_EQ(model.valueText(11), localizedString(QStringLiteral("tunnelOnDemandOptionOff")));
}

TEST_F(DetailTest, RunningTunnelsRuntimeRowsAppearThenUpdateInPlace) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    int rx = 1000;
    // The handler captures rx by reference, so setting rx later changes what the next poll
    // reports.
    backend->setMessageHandler(
        [&](const QString&, const QByteArray&) { return std::optional<QByteArray>(runtimeDump(rx)); });
    TunnelDetailView detail(manager.get(), tunnel, services);
    // A 5 ms poll lets the updates show within the wait limits.
    detail.setRuntimeUpdateInterval(std::chrono::milliseconds(5));
    detail.resize(480, 400);
    detail.show();
    // Nothing is polled before the tunnel is active.
    EXPECT_FALSE(detail.isUpdatingRuntimeConfiguration());

    TunnelDetailViewModel* model = detail.model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    manager->startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    EXPECT_TRUE(detail.isUpdatingRuntimeConfiguration());
    ASSERT_TRUE(waitUntil([&] { return model->rowOf(peerRow(PF::rxBytes)) >= 0; }));
    const int rxRow = model->rowOf(peerRow(PF::rxBytes));
    EXPECT_EQ(model->valueText(rxRow), formattedByteCount(1000));
    EXPECT_GE(model->rowOf(peerRow(PF::lastHandshakeTime)), 0);
    EXPECT_EQ(model->valueText(model->rowOf(interfaceRow(IF::status))),
              localizedString(QStringLiteral("tunnelStatusActive")));
    ASSERT_TRUE(detail.toggleButton());
    EXPECT_EQ(detail.toggleButton()->text(),
              localizedString(QStringLiteral("macToggleStatusButtonDeactivate")));

    // Remembers how many rows had been inserted. After rx changes there must be no more
    // insertions, the rx row must keep its index and dataChanged must fire, so the value was
    // updated in place.
    const int insertions = static_cast<int>(inserted.count());
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    rx = 5000;
    ASSERT_TRUE(waitUntil(
        [&] { return model->valueText(model->rowOf(peerRow(PF::rxBytes))) == formattedByteCount(5000); }));
    EXPECT_EQ(inserted.count(), insertions);
    EXPECT_EQ(model->rowOf(peerRow(PF::rxBytes)), rxRow);
    EXPECT_GE(changed.count(), 1);

    // Hiding the view stops the polling.
    detail.hide();
    EXPECT_FALSE(detail.isUpdatingRuntimeConfiguration());
}

TEST_F(DetailTest, PeersAddedAndRemovedByTheRuntimeConfiguration) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    TunnelDetailViewModel model(tunnel);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The stored conf plus a second peer keyed kKeys[3]; parseNamedConfiguration yields an empty
    // optional on failure, hence the check.
    auto two = parseNamedConfiguration(
        confText() + QStringLiteral("\n[Peer]\nPublicKey = %1\nAllowedIPs = 10.9.0.0/16\n")
                         .arg(QLatin1String(kKeys[3])),
        QStringLiteral("Office"));
    ASSERT_TRUE(two);
    model.applyRuntimeConfiguration(*two);
    EXPECT_GE(model.rowOf(peerRow(PF::publicKey, 1)), 0);
    // The on-demand row stays last after peer 1's rows are inserted.
    EXPECT_EQ(model.rows().last().kind, Row::Kind::onDemand);
    // Going back to the stored one-peer configuration removes peer 1's rows and leaves as many
    // rows as a newly built model.
    model.applyRuntimeConfiguration(*tunnel->storedConfiguration());
    EXPECT_EQ(model.rowOf(peerRow(PF::publicKey, 1)), -1);
    TunnelDetailViewModel fresh(tunnel);
    EXPECT_EQ(model.rows().size(), fresh.rows().size());
}

TEST_F(DetailTest, EditOpensOnlyAfterTheOwnerConfirmed) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    TunnelDetailView detail(manager.get(), tunnel, services);
    detail.show();
    // One outcome is queued per edit action. A refusal keeps the editor closed; no password and a
    // successful authentication both open it.
    struct Case {
        platform::DeviceOwnerAuth::Outcome outcome;
        bool opens;
    };
    for (Case c : {Case{platform::DeviceOwnerAuth::Outcome::refused, false},
                   Case{platform::DeviceOwnerAuth::Outcome::noPassword, true},
                   Case{platform::DeviceOwnerAuth::Outcome::authenticated, true}}) {
        auth->queueOutcome(c.outcome);
        detail.handleEditTunnelAction();
        settle();
        EXPECT_EQ(detail.editor() != nullptr, c.opens);
        // Rejecting the open editor lets the next case start without one.
        if (detail.editor()) {
            detail.editor()->reject();
            settle();
        }
    }
    // One prompt per action, three in all, each giving the macViewPrivateData reason.
    EXPECT_EQ(auth->reasons().size(), 3);
    EXPECT_EQ(auth->reasons().first(), localizedString(QStringLiteral("macViewPrivateData")));
}

TEST_F(DetailTest, SavedEditRebuildsTheRows) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    TunnelDetailView detail(manager.get(), tunnel, services);
    detail.show();
    auth->queueOutcome(platform::DeviceOwnerAuth::Outcome::authenticated);
    detail.handleEditTunnelAction();
    ASSERT_TRUE(waitUntil([&] { return detail.editor() != nullptr; }));
    TunnelEditor* editor = detail.editor();
    editor->textView()->setConfText(confText() + QStringLiteral("\n"));
    QString text = editor->textView()->confText();
    // The stored conf has no ListenPort, so a listenPort row appearing shows the rows were rebuilt
    // from the saved configuration.
    text.replace(QStringLiteral("MTU = 1280"), QStringLiteral("MTU = 1380\nListenPort = 51000"));
    editor->textView()->setConfText(text);
    editor->save();
    ASSERT_TRUE(waitUntil([&] { return detail.model()->rowOf(interfaceRow(IF::listenPort)) >= 0; }));
    EXPECT_EQ(detail.model()->valueText(detail.model()->rowOf(interfaceRow(IF::mtu))),
              QStringLiteral("1380"));
}

TEST_F(DetailTest, ToggleFollowsStatusAndOnDemand) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    TunnelDetailView detail(manager.get(), tunnel, services);
    ASSERT_TRUE(detail.toggleButton());
    // While the tunnel is changing state or waiting, the toggle is disabled.
    for (TunnelStatus status :
         {TunnelStatus::activating, TunnelStatus::deactivating, TunnelStatus::waiting}) {
        tunnel->setStatus(status);
        EXPECT_FALSE(detail.toggleButton()->isEnabled());
    }
    // On-demand rules enable the toggle again, still in the waiting status, and turn it into an
    // enable-on-demand button.
    tunnel->setHasOnDemandRules(true);
    EXPECT_TRUE(detail.toggleButton()->isEnabled());
    EXPECT_EQ(detail.toggleButton()->text(),
              localizedString(QStringLiteral("macToggleStatusButtonEnableOnDemand")));
}
