/*
 * Declares the store-facing ports backed by platform services: toggling the login item, asking for
 * notification permission and posting notifications, and submitting extension activation requests.
 * Each port holds a reference to its platform object, which must outlive the port.
 */
#pragma once

#include "app/StorePorts.h"

#include <QString>

namespace platform {
class LoginItem;
class Notifier;
class SystemExtension;
} // namespace platform

// The store's ports over the platform's login item, notifications and extension activation: what
// the running application hands the store.

class PlatformLoginItemPort final : public StoreLoginItem {
public:
    explicit PlatformLoginItemPort(platform::LoginItem& item) : m_item(item) {}
    bool setEnabled(bool enabled, Failure& failure) override;

private:
    platform::LoginItem& m_item;
};

class PlatformNotifierPort final : public StoreNotifier {
public:
    explicit PlatformNotifierPort(platform::Notifier& notifier) : m_notifier(notifier) {}
    void requestAuthorization() override;
    void notify(const QString& identifier, const QString& title, const QString& body) override;

private:
    platform::Notifier& m_notifier;
};

class PlatformExtensionPort final : public StoreExtensionActivator {
public:
    PlatformExtensionPort(platform::SystemExtension& extension, QString extensionIdentifier)
        : m_extension(extension), m_identifier(std::move(extensionIdentifier)) {}
    void activate(std::function<void(Result)> done) override;

private:
    platform::SystemExtension& m_extension;
    // Set at construction; every activation submits this identifier.
    QString m_identifier;
};
