#pragma once

#include "ui/GoldenPixels.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

// Golden screenshots of the settings screens: rendered offscreen in DejaVu Sans and compared with
// the stored image, allowing small anti-aliasing differences. VK_UPDATE_GOLDENS=1 writes them anew.
namespace settingsgolden {

// The font every golden is drawn in; the previous application font comes back when it goes.
class FixedFont {
public:
    FixedFont() : m_previous(QApplication::font()) { QApplication::setFont(goldens::font()); }
    ~FixedFont() { QApplication::setFont(m_previous); }

private:
    QFont m_previous;
};

inline ::testing::AssertionResult matches(QWidget& widget, const QString& name) {
    const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QStringLiteral(VK_GOLDEN_DIR "/") + name + QStringLiteral(".png");
    if (qEnvironmentVariableIntValue("VK_UPDATE_GOLDENS") == 1) {
        QDir().mkpath(QStringLiteral(VK_GOLDEN_DIR));
        if (!shot.save(path))
            return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (golden.isNull())
        return ::testing::AssertionFailure() << "no golden image " << path.toStdString();
    if (golden.size() != shot.size())
        return ::testing::AssertionFailure() << "size " << shot.width() << "x" << shot.height() << " against "
                                             << golden.width() << "x" << golden.height();
    const qint64 differing = goldens::offPixels(shot, golden, 24, false);
    const qint64 allowed = qint64(shot.width()) * shot.height() / 200; // 0.5 %
    if (differing > allowed) {
        shot.save(QDir::temp().filePath(name + QStringLiteral("-actual.png")));
        return ::testing::AssertionFailure() << differing << " pixels differ from " << path.toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace settingsgolden
