#pragma once

#include "common/ScratchEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// GoogleTest entry under a Qt application object of type App and its event loop: QCoreApplication
// for the engine's tests, QApplication for the screens'.
// Every test program's main runs this, so none touches the user's files or session.
template <class App> int runQtTests(int argc, char** argv) {
    const testsupport::ScratchEnvironment scratch;
    // Widgets never need a display in tests.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    QCoreApplication::setOrganizationName("vektamor-tests");
    QCoreApplication::setApplicationName("vektamor-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
