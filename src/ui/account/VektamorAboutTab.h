#pragma once

#include "panel/PanelRecords.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class VektamorStore;

// This build's number; empty when the build set none.
QString appBuildString();

namespace abouttab {

// The version and the build number in brackets: "2.4.0 (311)", "2.4.0 ()" without a build number.
QString versionLine(const QString& version, const QString& build);

struct Release {
    QString version;
    std::optional<QString> date;
    std::optional<QString> title;
    QStringList bullets; // "• " and the note
    bool operator==(const Release&) const = default;
};
std::vector<Release> releases(const QList<VektamorReleaseEntry>& entries);

using InfoRow = accountui::InfoRow;
std::vector<InfoRow> deviceInfo(const QString& version, const QString& build,
                                const std::optional<QString>& panelVersion, const QString& systemVersion,
                                const QString& deviceId);

} // namespace abouttab

// The "About" tab: what is new, the release history, versions and the links.
class VektamorAboutTab : public QWidget {
    Q_OBJECT
public:
    explicit VektamorAboutTab(VektamorStore& store, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void retranslate();

    VektamorStore& m_store;
    const QString m_systemVersion;
    const QString m_deviceId;
    std::optional<std::vector<abouttab::Release>> m_shownReleases;
    std::optional<std::vector<abouttab::InfoRow>> m_shownInfo;
    QLabel* m_whatsNewTitle = nullptr;
    QLabel* m_versionLine = nullptr;
    QLabel* m_whatsNew = nullptr;
    QWidget* m_releaseCard = nullptr;
    QLabel* m_releaseTitle = nullptr;
    QVBoxLayout* m_releases = nullptr;
    QLabel* m_infoTitle = nullptr;
    QVBoxLayout* m_info = nullptr;
    std::vector<std::pair<QAbstractButton*, QString>> m_links;
};
