#include <unistd.h>

#include <QCoreApplication>

#include "UiTestMain.h"

int main(int argc, char** argv) {
    return runUiTests(argc, argv, [] {
        // The engine's sandbox cannot start for root (CI runs as root); a normal user's
        // application always keeps it.
        if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // As the program does; the engine module is opened later, with the first page.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    });
}
