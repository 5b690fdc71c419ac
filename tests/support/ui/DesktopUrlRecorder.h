#pragma once

#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

// Stands in for the desktop's handlers of some URL schemes while it lives: every URL of
// theirs the process asks the desktop to open (QDesktopServices::openUrl, as the web
// engine does for a scheme it does not know) is recorded instead of started.
class DesktopUrlRecorder : public QObject {
    Q_OBJECT

  public:
    explicit DesktopUrlRecorder(std::vector<std::string> schemes);
    ~DesktopUrlRecorder() override;
    DesktopUrlRecorder(const DesktopUrlRecorder&) = delete;
    DesktopUrlRecorder& operator=(const DesktopUrlRecorder&) = delete;

    // What was asked to open, in order.
    const std::vector<std::string>& opened() const { return opened_; }

  public slots:
    void open(const QUrl& url);

  private:
    const std::vector<std::string> schemes_;
    std::vector<std::string> opened_;
};
