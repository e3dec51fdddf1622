#pragma once
// Starts a server program per connection, the way inetd does: listens on a
// TCP address, and for each connection it accepts forks and executes the
// program with the connected socket as its standard input, output and error.
//
// Used to run a real TELNET server (telnetd -h -E PROGRAM) on port 23 of a
// test's private network namespace. Everything runs on one thread of the
// test process; the children are reaped there, and any still running when
// the launcher is destroyed get SIGTERM (by process id) and are waited for.

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class InetdLauncher {
 public:
  // argv[0] is the program's path. Listening starts at once; Error() says
  // why it could not.
  explicit InetdLauncher(std::vector<std::string> argv, const std::string& address = "127.0.0.1", int port = 23);
  ~InetdLauncher();
  InetdLauncher(const InetdLauncher&) = delete;
  InetdLauncher& operator=(const InetdLauncher&) = delete;

  const std::string& Error() const { return error_; }

  // Connections accepted (one server each).
  int Connections() const { return connections_; }
  // Servers that have ended, and how (waitpid status words).
  std::vector<int> ExitStatuses() const;
  // Waits in real time until every server started so far has ended.
  bool WaitServersEnded(int timeoutMs);

 private:
  void Run();
  void Reap(bool block);

  std::vector<std::string> argv_;
  std::string error_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<pid_t> running_;
  std::vector<int> statuses_;
};

}  // namespace testsupport
