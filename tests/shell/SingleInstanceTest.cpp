/*
 * Checks the per-user lock guard that keeps a single running copy. Two guards with the same name
 * and folder compete for one lock that only its holder can re-take until it is released. A lock
 * file left behind by a dead process is taken over, and the lock file's path contains the user id.
 */
#include "shell/SingleInstance.h"

#include "support/TempDir.h"

#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases) {
    qvtest::TempDir dir;
    qv::SingleInstance first("qvprog", dir.path());
    qv::SingleInstance second("qvprog", dir.path());
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(first.tryAcquire()); // holding it already is fine
    EXPECT_FALSE(second.tryAcquire());
    first.release();
    EXPECT_TRUE(second.tryAcquire());
}

TEST(SingleInstance, LockOfADeadProcessIsTakenOver) {
    qvtest::TempDir dir;
    qv::SingleInstance guard("qvprog", dir.path());
    // What QLockFile leaves behind when its process is killed: pid, app, host.
    QFile stale(guard.lockPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("2147483000\nqvprog\n\n");
    stale.close();
    EXPECT_TRUE(guard.tryAcquire());
}

TEST(SingleInstance, LockNameIsPerUser) {
    qvtest::TempDir dir;
    const qv::SingleInstance guard("qvprog", dir.path());
    EXPECT_TRUE(guard.lockPath().contains(QString::number(::getuid())));
}

} // namespace
