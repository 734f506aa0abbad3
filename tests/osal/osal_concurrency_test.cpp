// The mutex wrappers under contention.
#include <gtest/gtest.h>

#include <thread>

#include "qo_osal.h"

namespace {

// Two threads each add 100000 to a plain long under one osal mutex, so a lost update would leave
// the total below 200000. The mutex is destroyed after both joins, when no thread can still hold
// it, and its handle must then be null.
TEST(OsalMutexConcurrency, TwoThreadsKeepACounterExact) {
    osal_mutex_t m{nullptr};
    ASSERT_EQ(osal_mutex_init(&m), 0);
    long counter = 0;
    constexpr int kRounds = 100000;
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            osal_mutex_lock(&m);
            ++counter;
            osal_mutex_unlock(&m);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2L * kRounds);
    osal_mutex_destroy(&m);
    EXPECT_EQ(m.mutex, nullptr);
}

}  // namespace
