#include <gtest/gtest.h>
#include <sys/stat.h>

#include "InstanceLock.h"
#include "TemporarySandbox.h"

// One run per sandbox: while a lock is held, another try fails without waiting, and the
// lock is free again once its holder goes.
TEST(InstanceLockTest, OneHolderAtATimeAndFreeOnceItGoes) {
    TemporarySandbox sandbox;
    {
        InstanceLock first;
        ASSERT_EQ(first.tryAcquire(), InstanceLock::Result::Acquired);
        EXPECT_TRUE(first.held());
        EXPECT_EQ(first.tryAcquire(), InstanceLock::Result::Acquired);
        InstanceLock second;
        EXPECT_EQ(second.tryAcquire(), InstanceLock::Result::HeldElsewhere);
        EXPECT_FALSE(second.held());
        struct stat file {};
        ASSERT_EQ(::stat(InstanceLock::defaultPath().c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
    }
    InstanceLock later;
    EXPECT_EQ(later.tryAcquire(), InstanceLock::Result::Acquired);
    InstanceLock nowhere;
    EXPECT_EQ(nowhere.tryAcquire(sandbox.root() / "missing" / "instance.lock"),
              InstanceLock::Result::Failed);
}
