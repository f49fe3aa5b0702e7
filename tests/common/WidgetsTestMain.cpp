// Entry of the screens' test programs.
#include "common/QtTestMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The screens draw in the tests' own fonts (common/fonts.conf), not in whatever "sans-serif"
    // and "monospace" mean on this machine: the font configuration is read once, when the
    // application object first asks for a font. A program started by another test program keeps
    // the configuration it was given.
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", VK_TEST_FONTCONFIG_FILE);
    return runQtTests<QApplication>(argc, argv);
}
