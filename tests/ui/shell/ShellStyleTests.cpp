#include "ui/shell/ShellStyle.h"

#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace {

QImage pixels(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The icons it hands out later draw exactly what the style it wraps would have drawn at once.
TEST(ShellStyleTest, DeferredStandardIconsDrawAsTheWrappedStyle) {
    ShellStyle shell(QStyleFactory::create(QStringLiteral("Fusion")));
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QStyle::StandardPixmap kind :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxWarning,
          QStyle::SP_MessageBoxInformation, QStyle::SP_TitleBarCloseButton, QStyle::SP_DialogOkButton}) {
        SCOPED_TRACE(kind);
        const QIcon deferred = shell.standardIcon(kind);
        const QIcon direct = fusion->standardIcon(kind);
        EXPECT_EQ(deferred.isNull(), direct.isNull());
        EXPECT_EQ(deferred.availableSizes(), direct.availableSizes());
        for (int size : {16, 32}) {
            EXPECT_EQ(deferred.actualSize(QSize(size, size)), direct.actualSize(QSize(size, size)));
            EXPECT_EQ(pixels(deferred, size), pixels(direct, size));
        }
        // Copies share the icon made for the first.
        const QIcon copy = deferred; // NOLINT(performance-unnecessary-copy-initialization)
        EXPECT_EQ(pixels(copy, 16), pixels(direct, 16));
    }
}

// The menu bar asks with itself as the widget; its icon may first be drawn after it has gone.
TEST(ShellStyleTest, AnIconOutlivesTheWidgetThatAskedForIt) {
    ShellStyle shell(QStyleFactory::create(QStringLiteral("Fusion")));
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    auto asker = std::make_unique<QMenuBar>();
    const QIcon kept = shell.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, asker.get());
    asker.reset();
    EXPECT_EQ(pixels(kept, 16),
              pixels(fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton), 16));
}

} // namespace
