#pragma once

#include <cstdint>

// Which menu the phone's home screen shows a person: the identity menu, or the payment
// menu of a person with an own account. The settings keep it as its number, which is
// None until first written and then counts as an identity user.
enum class UserType : std::int32_t {
    None = 0,
    IdentityUser = 1,
    AccountHolder = 2,
};
