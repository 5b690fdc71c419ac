#include <QCoreApplication>

#include "UiTestMain.h"

int main(int argc, char** argv) {
    return runUiTests(argc, argv, [] {
        // As the program does; the engine module is opened later, with the first page.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    });
}
