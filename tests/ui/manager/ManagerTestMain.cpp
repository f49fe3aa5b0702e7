// GoogleTest entry for the tunnel manager's logic: a Qt Core application only, no widgets.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setOrganizationName("vektamor-tests");
    app.setApplicationName("vektamor-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
