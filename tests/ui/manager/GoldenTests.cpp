/*
 * Each test loads the manager, adds named tunnels, builds one view at a fixed size and hands it to
 * expectMatchesGolden. That helper shows the widget, waits, grabs it and compares it with a PNG of
 * the same name in the golden directory. When the environment variable is 1, it saves the grab
 * instead of comparing.
 */
#include "WidgetTestSupport.h"

#include "ui/manager/ManageTunnelsRoot.h"
#include "ui/manager/TunnelDetailView.h"
#include "ui/manager/TunnelEditor.h"

#include <QDir>
#include <QImage>

using namespace widgettest;

// Screenshots of the window's main views at a fixed font, style and size, compared with the
// stored ones with a small tolerance. VK_UPDATE_GOLDENS=1 writes them anew.
namespace {

bool updatingGoldens() {
    return qEnvironmentVariableIntValue("VK_UPDATE_GOLDENS") == 1;
}

void expectMatchesGolden(QWidget& widget, const QString& name) {
    widget.show();
    settle(10);
    // Both images are brought to RGB32 so each scan line can be read as QRgb, whatever format the
    // stored PNG was written in.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QDir(QStringLiteral(VK_MANAGER_GOLDEN_DIR)).filePath(name + QStringLiteral(".png"));
    if (updatingGoldens()) {
        ASSERT_TRUE(image.save(path));
        return;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "no golden " << path.toStdString() << "; run with VK_UPDATE_GOLDENS=1";
    golden = golden.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), golden.size()) << name.toStdString();
    qint64 differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(golden.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A pixel's difference is its largest single-channel gap. With red 100 against 130 the
            // gap is 30, which is over 24 and counts; 100 against 120 does not count.
            const int d = qMax(qAbs(qRed(a[x]) - qRed(b[x])),
                               qMax(qAbs(qGreen(a[x]) - qGreen(b[x])), qAbs(qBlue(a[x]) - qBlue(b[x]))));
            differing += d > 24 ? 1 : 0;
        }
    }
    // For the 600x480 editor, 288000 pixels divided by 200 allows 1440 differing pixels.
    const qint64 allowed = qint64(image.width()) * image.height() / 200; // 0.5 %
    EXPECT_LE(differing, allowed) << name.toStdString() << ": " << differing << " pixels differ";
    // The failing grab goes to the temp directory, so it can be inspected or copied over the
    // golden.
    if (differing > allowed)
        image.save(QDir::temp().filePath(name + QStringLiteral("-actual.png")));
}

class GoldenTest : public WidgetTest {};

} // namespace

TEST_F(GoldenTest, Editor) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    std::unique_ptr<TunnelEditor> editor(TunnelEditor::create(manager.get(), tunnel, services, nullptr));
    ASSERT_TRUE(editor);
    // Setting no modality means showing the editor for the grab does not make it modal.
    editor->setWindowModality(Qt::NonModal);
    editor->resize(600, 480);
    expectMatchesGolden(*editor, QStringLiteral("editor"));
}

TEST_F(GoldenTest, DetailView) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Office");
    TunnelDetailView detail(manager.get(), tunnel, services);
    detail.resize(520, 400);
    expectMatchesGolden(detail, QStringLiteral("detail"));
}

TEST_F(GoldenTest, RootWithList) {
    loadManager();
    addTunnel("Home");
    addTunnel("Office");
    ManageTunnelsRoot root(manager.get(), services);
    root.resize(760, 460);
    expectMatchesGolden(root, QStringLiteral("root"));
}
