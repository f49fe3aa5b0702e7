#include "app/AppServices.h"
#include "app/PanelClient.h"
#include "app/PlatformStorePorts.h"
#include "app/VektamorStore.h"
#include "panel/VektamorPinning.h"
#include "platform/FreedesktopNotifier.h"
#include "platform/LinuxSystemExtension.h"
#include "platform/LoginItem.h"
#include "platform/ProbesLinux.h"
#include "platform/SecretStore.h"
#include "platform/TerminationSignals.h"
#include "platform/XdgLoginItem.h"
#include "tunnel/BundleIdentifier.h"
#include "ui/shell/AlertPresenter.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/ShellStyle.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/StartupMarks.h"
#include "ui/shell/StatusIcons.h"

#include <QApplication>
#include <QTimer>

#ifndef VK_APP_VERSION
#define VK_APP_VERSION ""
#endif

int main(int argc, char** argv) {
    startupmarks::mark("main");
    // The keyring answers over the session bus: ask it while Qt starts, not after. The store is
    // first read when the tunnels have loaded.
    std::shared_ptr<platform::SecretStore> secrets = platform::SecretStore::connectDefaultInBackground();
    QApplication app(argc, argv);
    startupmarks::mark("application");
    QApplication::setStyle(new ShellStyle);
    QApplication::setApplicationName(QStringLiteral("vektamor"));
    QApplication::setApplicationVersion(QStringLiteral(VK_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vektamor"));
    QApplication::setWindowIcon(statusIcon(StatusIconKind::full));
    // The application lives on in the tray after its window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool atLogin = QApplication::arguments().contains(QLatin1String(platform::launchedAtLoginArgument));
    SingleInstance instance;
    // A start at login while the application runs already has nothing to show.
    if (instance.acquire(!atLogin) == SingleInstance::Role::secondary)
        return 0;

    // Made before and freed after everything that uses them, and before the application object goes.
    AppServices shared(AppServices::Replacements{nullptr, std::move(secrets), nullptr, nullptr, nullptr});
    ApiPanelClient panel;
    platform::LinuxProbes probes;
    // Builds for the local panel stub check connectivity against the stub, under its own CA.
    probes.setExtraTrustAnchors(std::function(&VektamorPinning::stubTrustAnchors));
    platform::XdgLoginItem loginItem;
    PlatformLoginItemPort loginPort(loginItem);
    platform::FreedesktopNotifier notifier;
    PlatformNotifierPort notifierPort(notifier);
    platform::LinuxSystemExtension extension;
    PlatformExtensionPort extensionPort(extension, mainBundleIdentifier().value_or(QString()) +
                                                       QStringLiteral(".tunnel"));
    MessageBoxAlertPresenter alerts;

    ShellServices services;
    services.store.panel = &panel;
    services.store.probes = &probes;
    services.store.loginItem = &loginPort;
    services.store.notifier = &notifierPort;
    services.store.network = &shared.network();
    services.vpn = &shared.vpn();
    services.extension = &extensionPort;
    services.alerts = &alerts;
    services.notifier = &notifier;

    int code = 0;
    {
        AppDelegate delegate(services);
        QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::showMainWindow);
        // The session ending quits as Quit does, without asking: the tunnel stays as it is.
        platform::TerminationSignals termination;
        QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &delegate,
                         &AppDelegate::endSession);
        QTimer::singleShot(0, &delegate, [&delegate, atLogin] { delegate.launch(atLogin); });
        code = QApplication::exec();
    }
    VektamorStore::forgetAccountIfAsked();
    return code;
}
