// Waiting for descriptors on POSIX systems: poll() and an eventfd to wake.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/message_queue.h"

namespace platform {

namespace {

short ToPoll(unsigned events) {
  short e = 0;
  if (events & IO_READ) e |= POLLIN;
  if (events & IO_WRITE) e |= POLLOUT;
  return e;
}

unsigned FromPoll(short revents) {
  unsigned r = 0;
  if (revents & (POLLIN | POLLPRI)) r |= IO_READ;
  if (revents & POLLOUT) r |= IO_WRITE;
  if (revents & (POLLERR | POLLNVAL)) r |= IO_ERROR;
  if (revents & POLLHUP) r |= IO_HANGUP;
  return r;
}

// poll() over the watches plus, when wakeFd >= 0, the wake-up descriptor;
// true in *woken when that one fired.
int PollWith(std::vector<IoWatch>& watches, int timeoutMs, int wakeFd, bool* woken) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size() + 1);
  for (const IoWatch& w : watches) fds.push_back(pollfd{static_cast<int>(w.handle), ToPoll(w.events), 0});
  if (wakeFd >= 0) fds.push_back(pollfd{wakeFd, POLLIN, 0});
  int rc;
  do {
    rc = ::poll(fds.data(), fds.size(), timeoutMs);
  } while (rc < 0 && errno == EINTR);
  for (std::size_t i = 0; i < watches.size(); ++i) watches[i].revents = rc > 0 ? FromPoll(fds[i].revents) : 0;
  if (woken) *woken = wakeFd >= 0 && rc > 0 && fds.back().revents != 0;
  return rc;
}

class PollWaiter final : public Waiter {
 public:
  PollWaiter() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~PollWaiter() override {
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }
  bool Wait(std::vector<IoWatch>& watches, int timeoutMs) override {
    bool woken = false;
    int rc = PollWith(watches, timeoutMs, wakeFd_, &woken);
    if (woken) {
      std::uint64_t count;
      while (::read(wakeFd_, &count, sizeof count) > 0) {
      }
    }
    return rc > 0;
  }
  void Wake() override {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }

 private:
  int wakeFd_;
};

}  // namespace

int PollIo(std::vector<IoWatch>& watches, int timeoutMs) { return PollWith(watches, timeoutMs, -1, nullptr); }

std::unique_ptr<Waiter> MakeSystemWaiter() { return std::make_unique<PollWaiter>(); }

}  // namespace platform
