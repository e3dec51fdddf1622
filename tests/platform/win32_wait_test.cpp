// The wait of the Windows waiters (platform/win32/io_wait.h): it ends for a
// ready socket, the wake-up event and, for a UI thread, a window message,
// and otherwise only at its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/async_socket.h"
#include "platform/win32/io_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

class WaitWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::SocketsAvailable());
    receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
    u_long on = 1;
    ::ioctlsocket(receiver, FIONBIO, &on);
    wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    watches = {platform::IoWatch{static_cast<platform::IoHandle>(receiver), platform::IO_READ, 0}};
  }
  void TearDown() override {
    ::closesocket(receiver);
    ::closesocket(sender);
    ::CloseHandle(wake);
  }
  void SendLater(int ms) {
    std::thread([this, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }).detach();
  }

  SOCKET receiver = INVALID_SOCKET;
  SOCKET sender = INVALID_SOCKET;
  sockaddr_in address{};
  HANDLE wake = nullptr;
  std::vector<platform::IoWatch> watches;
};

TEST_F(WaitWindowsTest, ADatagramEndsTheWaitAndIsReportedReadable) {
  SendLater(50);
  auto start = Clock::now();
  EXPECT_TRUE(platform::win32::WaitForIoOrMessages(watches, 5000, wake));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(watches[0].revents & platform::IO_READ);
  // Level-triggered: still readable while the datagram waits.
  EXPECT_TRUE(platform::win32::WaitForIoOrMessages(watches, 0, wake));
  EXPECT_TRUE(watches[0].revents & platform::IO_READ);
}

TEST_F(WaitWindowsTest, NothingWaitsUntilTheTimeOut) {
  auto start = Clock::now();
  EXPECT_FALSE(platform::win32::WaitForIoOrMessages(watches, 200, wake));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_EQ(watches[0].revents, 0u);
}

TEST_F(WaitWindowsTest, TheWakeEventAndAWindowMessageEndTheWait) {
  std::thread([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::SetEvent(wake);
  }).detach();
  EXPECT_TRUE(platform::win32::WaitForIoOrMessages(watches, 5000, wake));
  EXPECT_EQ(watches[0].revents, 0u);

  DWORD self = ::GetCurrentThreadId();
  MSG msg;
  ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread gets its message queue
  std::thread([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::PostThreadMessageW(self, WM_APP, 0, 0);
  }).detach();
  auto start = Clock::now();
  EXPECT_TRUE(platform::win32::WaitForIoOrMessages(watches, 5000, nullptr));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
}

TEST_F(WaitWindowsTest, TheSystemWaiterWakesFromAnotherThread) {
  auto waiter = platform::MakeSystemWaiter();
  std::thread([&waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiter->Wake();
  }).join();
  auto start = Clock::now();
  EXPECT_TRUE(waiter->Wait(watches, 5000)) << "a wake-up before the wait is kept";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(waiter->Wait(watches, 100));
}

}  // namespace
