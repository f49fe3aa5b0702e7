#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

// A stand-in desktop settings portal for tests: answers ReadOne and Read from its table of
// settings, as the portal does (Read wraps the value once more, an unknown key is NotFound), and
// says SettingChanged when told. `readOne` false plays a portal from before ReadOne.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QMap<QPair<QString, QString>, QVariant> settings;
    bool readOne = true;
    int reads = 0;

    // Changes a setting and signals it on `bus`, from `path`.
    void change(QDBusConnection& bus, const QString& path, const QString& nameSpace, const QString& key,
                const QVariant& value) {
        settings[{nameSpace, key}] = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        bus.send(signal);
    }

public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        ++reads;
        if (!readOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        return lookUp(nameSpace, key);
    }
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        const QDBusVariant value = lookUp(nameSpace, key);
        return QDBusVariant(QVariant::fromValue(value));
    }

private:
    QDBusVariant lookUp(const QString& nameSpace, const QString& key) {
        const auto found = settings.find({nameSpace, key});
        if (found == settings.end()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(*found);
    }
};
