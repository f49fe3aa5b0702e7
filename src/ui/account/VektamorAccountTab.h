#pragma once

#include "app/TaskHandle.h"
#include "panel/PanelRecords.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
#include <QMessageBox>
class QPushButton;
class QVBoxLayout;
class VektamorStore;

namespace accounttab {

using InfoRow = accountui::InfoRow;

// Username always; account name, plan and device allowance when known.
std::vector<InfoRow> userInformation(const QString& username, const std::optional<QString>& accountLabel,
                                     const std::optional<VektamorAccountPlan>& plan);

// The host name, else the device type, else "Device".
QString deviceName(const VektamorDeviceSession& device);
// The device type and the last-active date, whichever are known, joined by " · ".
QString deviceDetails(const VektamorDeviceSession& device);

struct DeviceRow {
    QString sessionId;
    QString name;
    QString details;
    bool canSignOut = false; // only the account admin signs devices out
    bool operator==(const DeviceRow&) const = default;
};

// Exactly one of a message or the rows: loading first, then the error, then an empty list.
struct DevicesBlock {
    std::optional<QString> message;
    std::vector<DeviceRow> rows;
    bool operator==(const DevicesBlock&) const = default;
};

DevicesBlock devicesBlock(bool loading, const std::optional<QString>& error, bool isAdmin,
                          const QList<VektamorDeviceSession>& devices);

} // namespace accounttab

// The "Account" tab: who is signed in, the account card, and the account's devices, which the
// account admin can sign out after a confirmation.
class VektamorAccountTab : public QWidget {
    Q_OBJECT
public:
    explicit VektamorAccountTab(VektamorStore& store, QWidget* parent = nullptr);

    // The device whose sign-out waits for confirmation.
    const std::optional<VektamorDeviceSession>& revokeTarget() const { return m_revokeTarget; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return m_confirmation; }

    // "Sign out" in a row, and the dialog's two answers.
    void askToRevoke(const VektamorDeviceSession& device);
    void confirmRevoke();
    void cancelRevoke();

protected:
    // The list loads each time the block comes on screen; leaving the tab stops that load.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void retranslate();

    VektamorStore& m_store;
    // The load started when the block came on screen ("Refresh" starts loads of its own).
    TaskPointer m_load;
    std::optional<VektamorDeviceSession> m_revokeTarget;
    QPointer<QMessageBox> m_confirmation;
    std::optional<std::vector<accounttab::InfoRow>> m_shownInfo;
    std::optional<accounttab::DevicesBlock> m_shownDevices;
    QLabel* m_infoTitle = nullptr;
    QVBoxLayout* m_info = nullptr;
    QLabel* m_devicesTitle = nullptr;
    QLabel* m_devicesSubtitle = nullptr;
    QAbstractButton* m_refresh = nullptr;
    QVBoxLayout* m_devices = nullptr;
};
