// Entry of the engine's test programs: no widgets below the screens, so a core application.
#include "common/QtTestMain.h"

int main(int argc, char** argv) {
    return runQtTests<QCoreApplication>(argc, argv);
}
