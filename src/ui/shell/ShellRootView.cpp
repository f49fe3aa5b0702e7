/*
 * Picks the main window's content: a given factory wins, else VektamorRootView when its header
 * exists at build time, else a centred plain-text label with the product's name.
 */
#include "ui/shell/ShellRootView.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"

#if __has_include("ui/account/VektamorRootView.h")
#include "ui/account/VektamorRootView.h"
#define VK_HAVE_ROOT_VIEW 1
#else
#include <QLabel>
#include <QVBoxLayout>
#endif

QWidget* makeShellRootView(VektamorStore& store, const std::function<QWidget*(VektamorStore&)>& factory) {
    // The widget is returned without a parent, so the caller takes it over.
    if (factory)
        return factory(store);
#ifdef VK_HAVE_ROOT_VIEW
    return new VektamorRootView(store);
#else
    // Until the screens are built, the window shows the product's name.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("RootView"));
    auto* layout = new QVBoxLayout(view);
    auto* title = new QLabel(QStringLiteral("Vektamor"), view);
    // Plain text, so the label's text is never read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Theme::text());
    title->setPalette(palette);
    layout->addWidget(title);
    return view;
#endif
}
