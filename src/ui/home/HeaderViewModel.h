#pragma once

#include "app/StoreSnapshots.h"
#include "config/Language.h"
#include "tunnel/TunnelStatus.h"

#include <QColor>
#include <QList>
#include <QString>

// The status pill: one word for the connection.
struct HeaderStatus {
    QString text;
    QColor dot;
    QColor background;
    bool operator==(const HeaderStatus&) const = default;
};
HeaderStatus headerStatusText(const SessionSnapshot& session, const ConnectionSnapshot& connection);

struct HeaderLanguageItem {
    VektamorLanguage language;
    QString name;
    bool checked = false;
};

// Everything the header paints.
struct HeaderModel {
    QString tagline;
    QString languageCode; // "EN", "ET"
    QString languageAccessibleName;
    QList<HeaderLanguageItem> languages;
    bool showAccountButtons = false; // bell, settings and diagnostics
    QString bellBadge;               // empty: no badge
    QColor bellTint;
    QString bellAccessibleName;
    QString settingsAccessibleName;
    bool diagnosticsEnabled = true;
    QColor diagnosticsTint;
    QString diagnosticsAccessibleName;
    HeaderStatus status;
};
HeaderModel headerModel(const SessionSnapshot& session, const ConnectionSnapshot& connection);

// The bell's badge: the count up to 9, then "9+"; nothing below 1.
QString unreadBadgeText(qint64 unread);
