#include "inetd_launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

namespace testsupport {

InetdLauncher::InetdLauncher(std::vector<std::string> argv, const std::string& address, int port)
    : argv_(std::move(argv)) {
  if (argv_.empty() || ::access(argv_[0].c_str(), X_OK) != 0) {
    error_ = "cannot execute " + (argv_.empty() ? std::string("(nothing)") : argv_[0]);
    return;
  }
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    error_ = "not an IPv4 address: " + address;
    return;
  }
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 8) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    error_ = std::string("listen on ") + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

InetdLauncher::~InetdLauncher() {
  stop_ = true;
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  // Servers whose client is gone end by themselves; give them a moment,
  // then end the rest.
  WaitServersEnded(2000);
  std::vector<pid_t> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left = running_;
  }
  for (pid_t pid : left) ::kill(pid, SIGTERM);
  Reap(true);
  for (int fd : {listen_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

std::vector<int> InetdLauncher::ExitStatuses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

bool InetdLauncher::WaitServersEnded(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Reap(false);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_.empty()) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void InetdLauncher::Reap(bool block) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = running_.begin(); it != running_.end();) {
    int status = 0;
    pid_t r = ::waitpid(*it, &status, block ? 0 : WNOHANG);
    if (r == *it || (r < 0 && errno == ECHILD)) {
      statuses_.push_back(r == *it ? status : -1);
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

void InetdLauncher::Run() {
  // Prepared before any fork: the child only calls async-signal-safe
  // functions between fork and exec.
  std::vector<char*> args;
  for (std::string& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);

  while (!stop_) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 50) <= 0) {
      Reap(false);
      continue;
    }
    if (stop_ || !(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_, nullptr, nullptr, 0);
    if (fd < 0) continue;
    pid_t pid = ::fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close_range(3, ~0u, 0);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fd);
    if (pid > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      running_.push_back(pid);
      ++connections_;
    }
  }
}

}  // namespace testsupport
