#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Image.h"

namespace ui {

// The camera and the photo library, as the screens use them for a profile picture: is a
// source there, may the application use it (asking the person when not yet decided), and
// let the person pick a photo. Every answer comes on the main loop.
class PhotoLibrary {
  public:
    enum class Source : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
    enum class Authorization : int {
        NotDetermined = 0,
        Restricted = 1,
        Denied = 2,
        Authorized = 3
    };

    virtual ~PhotoLibrary() = default;

    virtual bool isSourceTypeAvailable(Source source) = 0;
    virtual Authorization cameraAuthorization() = 0;
    virtual void requestCameraAccess(std::function<void(bool granted)> reply) = 0;
    virtual Authorization photoLibraryAuthorization() = 0;
    virtual void requestPhotoLibraryAuthorization(std::function<void(Authorization)> reply) = 0;
    // Lets the person pick a photo from `source`; `done` hears it (cropped to a centred
    // square when `allowsEditing`), or none when they cancel.
    virtual void pickPhoto(Source source, bool allowsEditing,
                           std::function<void(std::optional<Image>)> done) = 0;

    // The library the application uses: the desktop's until setShared() names another (a
    // fake in tests). None restores the desktop's.
    static std::shared_ptr<PhotoLibrary> shared();
    static void setShared(std::shared_ptr<PhotoLibrary> library);
};

// The desktop: no camera; the photo library is the person's files, picked in a file chooser.
class DesktopPhotoLibrary : public PhotoLibrary {
  public:
    bool isSourceTypeAvailable(Source source) override;
    Authorization cameraAuthorization() override { return Authorization::Restricted; }
    void requestCameraAccess(std::function<void(bool)> reply) override;
    Authorization photoLibraryAuthorization() override { return Authorization::Authorized; }
    void requestPhotoLibraryAuthorization(std::function<void(Authorization)> reply) override;
    void pickPhoto(Source source, bool allowsEditing,
                   std::function<void(std::optional<Image>)> done) override;
};

// The square in the middle of `image`, as a picker's edited photo.
Image centredSquare(const Image& image);

}  // namespace ui
