#pragma once

#include "platform/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QString>

namespace platform {

// The setting as the desktop's settings portal gives it: the portal's own
// org.freedesktop.appearance reduced-motion where it has it (1 is reduce, any other value is no
// preference), else GNOME's org.gnome.desktop.interface enable-animations through the same portal
// (false is reduce). Read once at start, without blocking, and followed through the portal's
// SettingChanged signal. Off until an answer comes, and where neither key answers.
class DesktopReduceMotion final : public ReduceMotion {
    Q_OBJECT
public:
    static constexpr auto serviceName = "org.freedesktop.portal.Desktop";
    static constexpr auto objectPath = "/org/freedesktop/portal/desktop";
    static constexpr auto interfaceName = "org.freedesktop.portal.Settings";
    static constexpr auto appearanceNamespace = "org.freedesktop.appearance";
    static constexpr auto appearanceKey = "reduced-motion";
    static constexpr auto gnomeNamespace = "org.gnome.desktop.interface";
    static constexpr auto gnomeKey = "enable-animations";

    // Where the value came from.
    enum class Source { none, appearance, gnome };

    explicit DesktopReduceMotion(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    bool reduce() const override { return m_reduce; }
    Source source() const { return m_source; }
    // True once the start-up reading has ended, with an answer or without.
    bool settled() const { return m_settled; }

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    // Asks for one key with ReadOne, or with the older Read where the portal lacks ReadOne; `then`
    // runs when the key has no answer.
    void read(const QString& nameSpace, const QString& key, bool readOne, std::function<void()> otherwise);
    bool apply(const QString& nameSpace, const QString& key, const QVariant& value);
    void set(Source source, bool reduce);

    QDBusConnection m_bus;
    bool m_reduce = false;
    bool m_settled = false;
    Source m_source = Source::none;
};

} // namespace platform
