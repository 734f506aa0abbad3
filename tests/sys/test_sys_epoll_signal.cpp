// Waits interrupted by signals (run under TSan in CI).
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qo_sys_mem.h"
#include "tests/common/kalo_test.h"

namespace {

// Each test gets its own epoll instance watching one eventfd. The eventfd starts at zero, so a
// wait blocks until a test writes to it.
class EpollSignal : public kalo_test::KaloTest {
  protected:
    void SetUp() override {
        KaloTest::SetUp();
        ASSERT_EQ(QoMpiSysCreateEpoll(4, &epfd_), 0u);
        fd_ = eventfd(0, EFD_NONBLOCK);
        // The trailing 5 comes back in the event's data field, where the tests look for it.
        qo_kalo_epoll_event ev{QO_KALO_EPOLL_IN, 0, 5};
        ASSERT_EQ(QoMpiSysCtlEpoll(epfd_, QO_KALO_EPOLL_CTL_ADD, fd_, &ev), 0u);
    }
    void TearDown() override {
        close(fd_);
        EXPECT_EQ(QoMpiSysCloseEpoll(epfd_), 0u);
        KaloTest::TearDown();
    }
    std::vector<qo_kalo_epoll_event> wait(int32_t timeout) {
        std::vector<qo_kalo_epoll_event> evs(4);
        // If the call leaves this negative value in place, the resize below yields an empty result
        // instead of a huge size.
        int32_t n = -5;
        EXPECT_EQ(QoMpiSysWaitEpoll(epfd_, evs.data(), 4, timeout, &n), 0u);
        evs.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return evs;
    }
    int32_t epfd_ = -1;
    int fd_ = -1;
};

std::atomic<int> g_signals{0};
void on_signal(int) {
    g_signals.fetch_add(1, std::memory_order_relaxed);
}

// Sends SIGUSR1 to `target` every `period` until stopped, for 2 s at most,
// so a wait that never expires under signals shows up as a slow return.
class Signaller {
  public:
    Signaller(pthread_t target, std::chrono::milliseconds period)
        : thread_([this, target, period] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
              while (!stop_.load() && std::chrono::steady_clock::now() < end) {
                  std::this_thread::sleep_for(period);
                  pthread_kill(target, SIGUSR1);
              }
          }) {}
    ~Signaller() {
        // Set before the join, or the join would last until the 2 s limit. Once the join returns,
        // no further signal is sent to the target.
        stop_ = true;
        thread_.join();
    }

  private:
    // Declared before thread_ because members are initialised in this order and the new thread
    // reads the flag at once.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void install_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;  // no SA_RESTART: epoll_wait sees EINTR
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
}

TEST_F(EpollSignal, UnlimitedWaitSurvivesSignals) {
    install_handler();
    const int fd = fd_;
    const pthread_t self = pthread_self();
    std::thread writer([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof(one)), 8);
    });
    std::vector<qo_kalo_epoll_event> evs;
    {
        // In the 300 ms before the write, a 20 ms period gives up to about 15 signals, well above
        // the 3 checked below.
        Signaller s(self, std::chrono::milliseconds(20));
        evs = wait(-1);
    }
    writer.join();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].data, 5u);
    EXPECT_GT(g_signals.load(), 3);
}

// A wait that began its 300 ms afresh after each signal would end only after the signals stop at 2
// s, near 2300 ms, and miss the upper bound. One that gave up at the first signal would return
// near 50 ms and miss the lower bound.
TEST_F(EpollSignal, BoundedWaitExpiresUnderPeriodicSignals) {
    install_handler();
    const pthread_t self = pthread_self();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<qo_kalo_epoll_event> evs;
    {
        Signaller s(self, std::chrono::milliseconds(50));
        evs = wait(300);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_TRUE(evs.empty());
    EXPECT_GE(ms, 250);
    EXPECT_LE(ms, 1000);
    EXPECT_GT(g_signals.load(), 2);
}

}  // namespace
