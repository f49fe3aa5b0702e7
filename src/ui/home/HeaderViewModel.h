#pragma once

#include "config/Language.h"
#include "tunnel/TunnelStatus.h"

#include <QColor>
#include <QList>
#include <QString>

class VektamorStore;

// What the header reads of the store.
struct HeaderSnapshot {
    bool signedIn = false;
    VektamorLanguage language = VektamorLanguage::en;
    qint64 unread = 0;
    TunnelStatus status = TunnelStatus::inactive;
    bool linkSilent = false;
    bool stopping = false;
    bool connected = false;
    bool connecting = false;
    bool dashboardConnected = false;

    static HeaderSnapshot of(const VektamorStore& store);
};

// The status pill: one word for the connection.
struct HeaderStatus {
    QString text;
    QColor dot;
    QColor background;
    bool operator==(const HeaderStatus&) const = default;
};
HeaderStatus headerStatusText(const HeaderSnapshot& snapshot);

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
HeaderModel headerModel(const HeaderSnapshot& snapshot);

// The bell's badge: the count up to 9, then "9+"; nothing below 1.
QString unreadBadgeText(qint64 unread);
