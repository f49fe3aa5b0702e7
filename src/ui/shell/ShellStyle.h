#pragma once

#include <QProxyStyle>

// The application's style: the desktop's own, except that its standard icons are read from their
// files only when first drawn. Reading one makes Qt load and try every image-format plugin, and
// the window's menu bar asks for one (its overflow button, shown only when the menus do not fit)
// before the window can first paint.
class ShellStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
