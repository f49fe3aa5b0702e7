#pragma once

#include "panel/PanelRecords.h"

#include <QString>
#include <QUrl>

#include <optional>

// The footer's version line: the client's version, then the panel's when known.
QString footerVersionLine(const QString& appVersion, const std::optional<QString>& panelVersion);

// The site link: the address and the host name it is titled with.
struct FooterLink {
    QUrl url;
    QString title;
};
FooterLink footerLink();

// The maintenance banner's texts; `message` is chosen from the panel's texts and the language.
struct MaintenanceBannerModel {
    QString title;
    QString message;
    QString advice;
    QString team;
};
MaintenanceBannerModel maintenanceBannerModel(const std::optional<VektamorServerInfo>& info, bool estonian);
QString maintenanceBannerMessage(const std::optional<VektamorServerInfo>& info, bool estonian);
