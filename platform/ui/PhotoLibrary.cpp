#include "PhotoLibrary.h"

#include <QFileDialog>
#include <QImageReader>
#include <mutex>

#include "Application.h"
#include "MainLoop.h"
#include "Window.h"

namespace ui {

namespace {

std::mutex& photoMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<PhotoLibrary>& photoSlot() {
    static std::shared_ptr<PhotoLibrary> shared;
    return shared;
}

}  // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    std::lock_guard lock(photoMutex());
    if (!photoSlot()) photoSlot() = std::make_shared<DesktopPhotoLibrary>();
    return photoSlot();
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library) {
    std::lock_guard lock(photoMutex());
    photoSlot() = std::move(library);
}

Image centredSquare(const Image& image) {
    if (image.isNull()) return image;
    const QImage& pixels = image.pixels();
    const int side = std::min(pixels.width(), pixels.height());
    const QRect square((pixels.width() - side) / 2, (pixels.height() - side) / 2, side, side);
    return Image(pixels.copy(square), image.scale());
}

bool DesktopPhotoLibrary::isSourceTypeAvailable(Source source) {
    return source != Source::Camera;
}

void DesktopPhotoLibrary::requestCameraAccess(std::function<void(bool)> reply) {
    MainLoop::main().post([reply] {
        if (reply) reply(false);
    });
}

void DesktopPhotoLibrary::requestPhotoLibraryAuthorization(
    std::function<void(Authorization)> reply) {
    MainLoop::main().post([reply] {
        if (reply) reply(Authorization::Authorized);
    });
}

void DesktopPhotoLibrary::pickPhoto(Source source, bool allowsEditing,
                                    std::function<void(std::optional<Image>)> done) {
    if (!isSourceTypeAvailable(source)) {
        MainLoop::main().post([done] {
            if (done) done(std::nullopt);
        });
        return;
    }
    QString filter = QStringLiteral("Bilder (");
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        filter += QStringLiteral("*.") + QString::fromLatin1(format) + QLatin1Char(' ');
    filter = filter.trimmed() + QLatin1Char(')');
    // Non-blocking: the chooser is a window of its own; the answer comes when it closes.
    auto* chooser = new QFileDialog(&Application::shared().window(), QStringLiteral("Velg bilde"),
                                    QString(), filter);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser,
                     [done, allowsEditing, answered](const QString& file) {
                         *answered = true;
                         QImage pixels;
                         std::optional<Image> picked;
                         if (pixels.load(file))
                             picked = allowsEditing ? centredSquare(Image(pixels)) : Image(pixels);
                         MainLoop::main().post([done, picked] {
                             if (done) done(picked);
                         });
                     });
    QObject::connect(chooser, &QDialog::finished, chooser, [done, answered](int) {
        if (*answered) return;
        MainLoop::main().post([done] {
            if (done) done(std::nullopt);
        });
    });
    chooser->open();
}

}  // namespace ui
