// Waiting for sockets on Windows: WSAPoll for the readiness, and a wait
// that blocks in the kernel (WSAEventSelect onto one event, plus a wake-up
// event and, for a UI thread, window messages).
#include "platform/win32/io_wait.h"

#include "platform/socket_calls.h"

namespace platform {

namespace {

short ToPoll(unsigned events) {
  short e = 0;
  if (events & IO_READ) e |= POLLRDNORM;
  if (events & IO_WRITE) e |= POLLWRNORM;
  return e;
}

unsigned FromPoll(short revents) {
  unsigned r = 0;
  if (revents & (POLLRDNORM | POLLRDBAND | POLLPRI)) r |= IO_READ;
  if (revents & POLLWRNORM) r |= IO_WRITE;
  if (revents & (POLLERR | POLLNVAL)) r |= IO_ERROR;
  if (revents & POLLHUP) r |= IO_HANGUP;
  return r;
}

long ToNetworkEvents(unsigned events) {
  long e = FD_CLOSE;
  if (events & IO_READ) e |= FD_READ | FD_ACCEPT | FD_OOB;
  if (events & IO_WRITE) e |= FD_WRITE | FD_CONNECT;
  return e;
}

// The event each socket's network events are recorded onto while a wait
// looks at them; made once per thread.
HANDLE ThreadSocketEvent() {
  struct Owned {
    HANDLE event = ::WSACreateEvent();
    ~Owned() {
      if (event != WSA_INVALID_EVENT) ::WSACloseEvent(event);
    }
  };
  thread_local Owned owned;
  return owned.event;
}

}  // namespace

int PollIo(std::vector<IoWatch>& watches, int timeoutMs) {
  sockets::Start();
  if (watches.empty()) {
    if (timeoutMs != 0) ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  std::vector<WSAPOLLFD> fds;
  fds.reserve(watches.size());
  for (const IoWatch& w : watches) fds.push_back(WSAPOLLFD{static_cast<SOCKET>(w.handle), ToPoll(w.events), 0});
  int rc = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  for (std::size_t i = 0; i < watches.size(); ++i) watches[i].revents = rc > 0 ? FromPoll(fds[i].revents) : 0;
  if (rc == SOCKET_ERROR) return -1;
  // WSAPoll of Windows 10 before version 2004 never reports a connect that
  // failed; select() does, in its exception set. Sockets waiting to become
  // writable are asked there too (without waiting).
  fd_set failed;
  FD_ZERO(&failed);
  for (const IoWatch& w : watches)
    if ((w.events & IO_WRITE) && w.revents == 0 && failed.fd_count < FD_SETSIZE)
      FD_SET(static_cast<SOCKET>(w.handle), &failed);
  if (failed.fd_count > 0) {
    timeval now{0, 0};
    if (::select(0, nullptr, nullptr, &failed, &now) > 0) {
      for (IoWatch& w : watches) {
        if (w.revents == 0 && FD_ISSET(static_cast<SOCKET>(w.handle), &failed)) {
          w.revents = IO_ERROR;
          ++rc;
        }
      }
    }
  }
  return rc;
}

namespace win32 {

bool WaitForIoOrMessages(std::vector<IoWatch>& watches, int timeoutMs, HANDLE wakeEvent) {
  return WaitForIoOrMessages(watches, timeoutMs, wakeEvent, true);
}

// The common wait: with or without the thread's window messages.
bool WaitForIoOrMessages(std::vector<IoWatch>& watches, int timeoutMs, HANDLE wakeEvent, bool messages) {
  HANDLE socketEvent = ThreadSocketEvent();
  ::WSAResetEvent(socketEvent);
  // Associate first, then look: a change after the look is recorded on the
  // event; one before it is seen by the look.
  for (const IoWatch& w : watches)
    ::WSAEventSelect(static_cast<SOCKET>(w.handle), socketEvent, ToNetworkEvents(w.events));
  bool ended = false;
  if (!watches.empty() && PollIo(watches, 0) > 0) {
    ended = true;
  } else if (timeoutMs != 0) {
    HANDLE handles[2];
    DWORD count = 0;
    handles[count++] = socketEvent;
    if (wakeEvent) handles[count++] = wakeEvent;
    DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    DWORD rc = messages ? ::MsgWaitForMultipleObjectsEx(count, handles, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                        : ::WaitForMultipleObjects(count, handles, FALSE, wait);
    // A socket, the wake-up or (for a UI thread) a message; else the
    // time-out or a failure.
    ended = rc < WAIT_OBJECT_0 + count || (messages && rc == WAIT_OBJECT_0 + count);
  }
  // The sockets go back to plain non-blocking sockets (WSAEventSelect
  // leaves them non-blocking), and the readiness is read level-triggered.
  for (const IoWatch& w : watches) ::WSAEventSelect(static_cast<SOCKET>(w.handle), nullptr, 0);
  if (!watches.empty()) {
    if (PollIo(watches, 0) > 0) ended = true;
  }
  return ended;
}

}  // namespace win32

namespace {

class EventWaiter final : public Waiter {
 public:
  EventWaiter() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~EventWaiter() override {
    if (wake_) ::CloseHandle(wake_);
  }
  bool Wait(std::vector<IoWatch>& watches, int timeoutMs) override {
    return win32::WaitForIoOrMessages(watches, timeoutMs, wake_, false);
  }
  void Wake() override { ::SetEvent(wake_); }

 private:
  HANDLE wake_;
};

}  // namespace

std::unique_ptr<Waiter> MakeSystemWaiter() { return std::make_unique<EventWaiter>(); }

}  // namespace platform
