#pragma once

#include "app/LinkStats.h"
#include "panel/PanelRecords.h"
#include "ui/GoldenPixels.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QFontInfo>
#include <QStyle>
#include <QStyleFactory>

#include <optional>
#include <utility>
#include <vector>

// What the screens' pictures and text checks show of an account: the panel's records of a typical
// family account, and the look the screens are drawn in, the same on every machine.
namespace demoaccount {

inline VektamorAccountPlan familyPlan() {
    VektamorAccountPlan plan;
    plan.planSummary = QStringLiteral("Family 100 GB");
    plan.effectiveLimitBytes = 100.0 * 1024 * 1024 * 1024;
    plan.periodUsedBytes = 93.5 * 1024 * 1024 * 1024;
    plan.remainingBytes = 6.5 * 1024 * 1024 * 1024;
    plan.expiresAt = QStringLiteral("2027-06-15T12:00:00Z");
    plan.remainingDays = 181;
    plan.maxDevices = 5;
    return plan;
}

inline VektamorNode server(const char* id, const char* name) {
    VektamorNode node;
    node.id = QString::fromLatin1(id);
    node.name = QString::fromLatin1(name);
    node.publicIp = QStringLiteral("203.0.113.5");
    node.port = 51820;
    return node;
}

// Local sites offered, off, with the given countries (code and name); the first is chosen.
inline VektamorOrderlessAccess localSites(const std::vector<std::pair<const char*, const char*>>& countries) {
    VektamorOrderlessAccess local;
    local.entitled = true;
    local.enabled = false;
    QList<VektamorOrderlessCountry> list;
    for (const auto& [code, name] : countries) {
        VektamorOrderlessCountry country;
        country.code = QString::fromLatin1(code);
        country.name = QString::fromUtf8(name);
        list.append(country);
    }
    if (!list.isEmpty())
        local.country = list.first().code;
    local.countries = list;
    return local;
}

// Five minutes of answers every 5 s up to `now`, a few of them timed out.
inline std::vector<VektamorMonitorSample> fiveMinutesOfSamples(const QDateTime& now) {
    std::vector<VektamorMonitorSample> samples;
    for (int i = 0; i < 60; ++i)
        samples.push_back({now.addSecs(-5 * (59 - i)),
                           i % 23 == 7 ? std::nullopt : std::optional<double>(30 + (i * 7) % 40)});
    return samples;
}

// The application's version, font and style as every picture shows them, put back when it goes.
class FixedLook {
public:
    FixedLook()
        : m_version(QCoreApplication::applicationVersion()), m_font(QApplication::font()),
          m_style(QApplication::style()->name()) {
        // The footer and the About tab show the version: fixed, whatever the program sets.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        QApplication::setFont(goldens::font());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    ~FixedLook() {
        QApplication::setFont(m_font);
        QCoreApplication::setApplicationVersion(m_version);
        QApplication::setStyle(m_style);
    }
    FixedLook(const FixedLook&) = delete;
    FixedLook& operator=(const FixedLook&) = delete;
    // False where the machine lacks the font: the pictures and measures mean nothing there.
    static bool fontInstalled() {
        return QFontInfo(QApplication::font()).family() == QStringLiteral("DejaVu Sans");
    }

private:
    QString m_version;
    QFont m_font;
    QString m_style;
};

} // namespace demoaccount
