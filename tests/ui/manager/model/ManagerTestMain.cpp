// GoogleTest entry for the tunnel manager's logic: a Qt Core application only, no widgets.
#include "common/QtTestMain.h"

int main(int argc, char** argv) {
    return runQtTests<QCoreApplication>(argc, argv);
}
