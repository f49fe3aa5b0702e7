#pragma once

#include "ui/GoldenPixels.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace hometest {

// Golden renders use one font everywhere, whatever the machine's defaults.
inline void useGoldenFont() {
    QApplication::setFont(goldens::font());
}

// Compares with the stored image: every channel within `tolerance`, allowing a few stray pixels
// at anti-aliased edges. VK_UPDATE_GOLDENS=1 rewrites the stored image instead; do that only on
// purpose, and look at the new image before committing it.
inline void expectGolden(const QImage& rendered, const QString& name, int tolerance = 6,
                         double strayShare = 0.002) {
    const QString path = QStringLiteral(VK_HOME_GOLDEN_DIR "/") + name + QStringLiteral(".png");
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariableIntValue("VK_UPDATE_GOLDENS") == 1) {
        QDir().mkpath(QStringLiteral(VK_HOME_GOLDEN_DIR));
        ASSERT_TRUE(actual.save(path)) << path.toStdString();
        return;
    }
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "missing golden " << path.toStdString();
    ASSERT_EQ(expected.size(), actual.size()) << name.toStdString();
    const qint64 stray = goldens::offPixels(actual, expected, tolerance, true);
    const qint64 allowed = qint64(double(actual.width()) * actual.height() * strayShare);
    if (stray > allowed)
        actual.save(QDir::tempPath() + QStringLiteral("/") + name + QStringLiteral("-actual.png"));
    EXPECT_LE(stray, allowed) << name.toStdString() << ": " << stray << " pixels differ; the render is in "
                              << QDir::tempPath().toStdString();
}

} // namespace hometest
