#include "DesktopUrlRecorder.h"

#include <QDesktopServices>

DesktopUrlRecorder::DesktopUrlRecorder(std::vector<std::string> schemes)
    : schemes_(std::move(schemes)) {
    for (const auto& scheme : schemes_)
        QDesktopServices::setUrlHandler(QString::fromStdString(scheme), this, "open");
}

DesktopUrlRecorder::~DesktopUrlRecorder() {
    for (const auto& scheme : schemes_)
        QDesktopServices::unsetUrlHandler(QString::fromStdString(scheme));
}

void DesktopUrlRecorder::open(const QUrl& url) {
    opened_.push_back(url.toString().toStdString());
}
