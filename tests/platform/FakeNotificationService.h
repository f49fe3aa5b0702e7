/*
 * Answers the org.freedesktop.Notifications methods that Qt exposes from its public slots.
 * GetCapabilities returns the editable capability list, and GetServerInformation fills fixed
 * strings. Notify either fails with a D-Bus error while failNotifies is above zero, or records the
 * call and returns an id.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A stand-in desktop notification service for tests: records every Notify call and answers as a
// notification server does, keeping the id it is asked to replace.
class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint answeredId = 0;
    };

    QList<Call> calls;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("sound")};
    // The next Notify calls answer with an error.
    int failNotifies = 0;

public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        if (failNotifies > 0) {
            --failNotifies;
            // The error reply from QDBusContext takes the place of the normal reply, so the 0
            // returned here is never seen by the caller.
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
            return 0;
        }
        // A nonzero replacesId comes back unchanged, for example 7 gives 7. Otherwise ids count up
        // from 1, so two new notifications get 1 and 2, and 0 never means a new one.
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
        return id;
    }

    void CloseNotification(uint) {}

    // QtDBus sends non-const reference parameters as extra output arguments after the returned
    // name.
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    uint m_lastId = 0;
};
