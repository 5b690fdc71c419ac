#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "UiTestMain.h"
#include "WindowCloser.h"
#include "WindowInput.h"

// `shell_tests --grab-screen FILE` saves the X display's whole screen as a PNG, and
// `shell_tests --close-window PID` closes the windows of process PID through the window
// system, and `shell_tests --input ACTION...` types and clicks there as a person would
// (WindowInput.h) (the run command's test calls them on its Xvfb display); otherwise the
// tests run.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--grab-screen") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        int qtArgc = 1;
        QGuiApplication application(qtArgc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return 1;
        return screen->grabWindow(0).toImage().save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--close-window") == 0) {
        return closeWindowsOfProcess(std::strtoul(argv[2], nullptr, 10)) > 0 ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--input") == 0) {
        return sendWindowInput(std::vector<std::string>(argv + 2, argv + argc));
    }
    return runUiTests(argc, argv);
}
