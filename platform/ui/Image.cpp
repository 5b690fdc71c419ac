#include "Image.h"

#include <QFile>
#include <QPainter>
#include <map>
#include <mutex>

#include "ResourceFolder.h"

namespace ui {

Image::Image(QImage pixels, double scale)
    : pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1.0) {}

Image Image::named(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, Image> cache;
    std::lock_guard lock(mutex);
    if (const auto found = cache.find(name); found != cache.end()) return found->second;

    const std::filesystem::path folder = ResourceFolder::file("images");
    std::string base = name;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0)
        base.resize(base.size() - 4);
    struct Candidate {
        std::string file;
        double scale;
    };
    const Candidate candidates[] = {
        {name, 1.0},
        {base + "@3x.png", 3.0},
        {base + "@2x.png", 2.0},
        {base + ".png", 1.0},
    };
    Image image;
    for (const auto& candidate : candidates) {
        const std::filesystem::path file = folder / candidate.file;
        QImage pixels;
        if (std::filesystem::is_regular_file(file) &&
            pixels.load(QString::fromStdString(file.string()))) {
            image = Image(std::move(pixels), candidate.scale);
            break;
        }
    }
    // A miss is not kept: the resource folder may be set, or filled, after a first look.
    if (!image.isNull()) cache.emplace(name, image);
    return image;
}

Image Image::fromData(std::span<const std::uint8_t> data, double scale) {
    QImage pixels;
    if (data.empty() || !pixels.loadFromData(data.data(), static_cast<int>(data.size()))) return {};
    return Image(std::move(pixels), scale);
}

QSize Image::size() const {
    if (isNull()) return {};
    return QSize(static_cast<int>(pixels_.width() / scale_),
                 static_cast<int>(pixels_.height() / scale_));
}

Image Image::resizable(const QMargins& caps) const {
    Image copy = *this;
    copy.caps_ = caps;
    return copy;
}

Image Image::stretchable(int leftCapWidth, int topCapHeight) const {
    const QSize s = size();
    const int right = leftCapWidth > 0 ? std::max(0, s.width() - leftCapWidth - 1) : 0;
    const int bottom = topCapHeight > 0 ? std::max(0, s.height() - topCapHeight - 1) : 0;
    return resizable(QMargins(leftCapWidth, topCapHeight, right, bottom));
}

Image Image::withRenderingMode(ImageRenderingMode mode) const {
    Image copy = *this;
    copy.mode_ = mode;
    return copy;
}

Image Image::tinted(const QColor& color) const {
    if (isNull()) return *this;
    Image copy = *this;
    copy.pixels_ = pixels_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy.pixels_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(copy.pixels_.rect(), color);
    return copy;
}

void Image::draw(QPainter& painter, const QRectF& target) const {
    if (isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (caps_.isNull()) {
        painter.drawImage(target, pixels_, pixels_.rect());
        painter.restore();
        return;
    }
    // Nine parts: corners as they are, edges stretched one way, the middle both ways.
    const double s = scale_;
    const double sx[4] = {0, caps_.left() * s, pixels_.width() - caps_.right() * s,
                          double(pixels_.width())};
    const double sy[4] = {0, caps_.top() * s, pixels_.height() - caps_.bottom() * s,
                          double(pixels_.height())};
    const double tx[4] = {target.left(), target.left() + caps_.left(),
                          target.right() - caps_.right(), target.right()};
    const double ty[4] = {target.top(), target.top() + caps_.top(),
                          target.bottom() - caps_.bottom(), target.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF from(QPointF(sx[col], sy[row]), QPointF(sx[col + 1], sy[row + 1]));
            const QRectF to(QPointF(tx[col], ty[row]), QPointF(tx[col + 1], ty[row + 1]));
            if (from.width() > 0 && from.height() > 0 && to.width() > 0 && to.height() > 0)
                painter.drawImage(to, pixels_, from);
        }
    }
    painter.restore();
}

}  // namespace ui
