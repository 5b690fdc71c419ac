// A bare Qt window of the phone's size, started as the application starts, for the start-up
// benchmark's floor: it writes the same line when it first paints.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

namespace {

class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget* window) : window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            qApp->removeEventFilter(this);
            std::fprintf(stderr, "The first screen is on the window.\n");
            std::fflush(stderr);
        }
        return false;
    }

  private:
    QWidget* window_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(375, 667);
    FirstPaint reporter(&window);
    application.installEventFilter(&reporter);
    window.show();
    return QApplication::exec();
}
