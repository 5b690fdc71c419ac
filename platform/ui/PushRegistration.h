#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// Registration for push notifications, as the application delegate drives it: ask for the
// notification types, then for a device token. Each outcome reaches the application's
// delegate on the main loop (didRegisterUserNotificationSettings, then
// didRegisterForRemoteNotifications or didFailToRegisterForRemoteNotifications).
class PushRegistration {
  public:
    enum NotificationType : unsigned { Badge = 1, Sound = 2, Alert = 4 };

    virtual ~PushRegistration() = default;

    // Asks the person for `types`; the delegate hears what they allowed (0: nothing).
    virtual void registerUserNotificationSettings(unsigned types) = 0;
    // Asks for a device token; the delegate hears the token or the failure.
    virtual void registerForRemoteNotifications() = 0;

    // The registration the application uses: a prompt in the window until setShared()
    // names another (a fake in tests). None restores the prompt.
    static std::shared_ptr<PushRegistration> shared();
    static void setShared(std::shared_ptr<PushRegistration> registration);
};

// The desktop has no push service: the person answers whether notifications are allowed
// in a sheet ("Tillat" / "Ikke tillat") the first time they are asked, and later requests
// hear that answer without a sheet (it is kept in the sandbox's preferences); the token is
// 32 random bytes drawn once per run, so that the enrolment can go on as on a phone.
class WindowPushRegistration : public PushRegistration {
  public:
    void registerUserNotificationSettings(unsigned types) override;
    void registerForRemoteNotifications() override;

  private:
    std::vector<std::uint8_t> token_;
};

}  // namespace ui
