#include "private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

bool g_inPrivateNetwork = false;

std::string WriteFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::string(path) + ": " + std::strerror(errno);
  ssize_t n = ::write(fd, text.data(), text.size());
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) return std::string(path) + ": " + std::strerror(err);
  return "";
}

// ioctl on a throw-away datagram socket: enough to change interface flags
// and addresses without netlink or external tools.
std::string InterfaceIoctl(unsigned long request, ifreq& req) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  int rc = ::ioctl(fd, request, &req);
  int err = errno;
  ::close(fd);
  if (rc < 0) return std::string("ioctl on ") + req.ifr_name + ": " + std::strerror(err);
  return "";
}

std::string BringLoopbackUp() {
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  if (auto err = InterfaceIoctl(SIOCGIFFLAGS, req); !err.empty()) return err;
  req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP | IFF_RUNNING);
  return InterfaceIoctl(SIOCSIFFLAGS, req);
}

}  // namespace

std::string EnterPrivateNetwork() {
  if (g_inPrivateNetwork) return "";
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
    // Map ourselves to root inside the namespace: binding ports 23 and 69
    // and configuring the private loopback then need no real privilege.
    if (auto err = WriteFile("/proc/self/setgroups", "deny"); !err.empty() && errno != ENOENT) return err;
    if (auto err = WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n"); !err.empty()) return err;
    if (auto err = WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"); !err.empty()) return err;
  } else {
    int userErr = errno;
    // A user namespace is refused inside a chroot (and where the system
    // forbids them); real root still gets a network namespace of its own.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0)
      return std::string("unshare(user+net): ") + std::strerror(userErr);
  }
  if (auto err = BringLoopbackUp(); !err.empty()) return err;
  g_inPrivateNetwork = true;
  return "";
}

std::string AddLoopbackAddress(const std::string& dotted) {
  in_addr addr{};
  if (::inet_pton(AF_INET, dotted.c_str(), &addr) != 1) return "not a dotted IPv4 address: " + dotted;
  // Each extra address lives on its own alias label lo:N.
  static int nextAlias = 1;
  ifreq req{};
  std::string label = "lo:" + std::to_string(nextAlias++);
  std::strncpy(req.ifr_name, label.c_str(), IFNAMSIZ - 1);
  auto* sin = reinterpret_cast<sockaddr_in*>(&req.ifr_addr);
  sin->sin_family = AF_INET;
  sin->sin_addr = addr;
  if (auto err = InterfaceIoctl(SIOCSIFADDR, req); !err.empty()) return err;
  auto* mask = reinterpret_cast<sockaddr_in*>(&req.ifr_netmask);
  mask->sin_family = AF_INET;
  mask->sin_addr.s_addr = htonl(0xFFFFFFFFu);
  return InterfaceIoctl(SIOCSIFNETMASK, req);
}

bool InPrivateNetwork() { return g_inPrivateNetwork; }

}  // namespace testsupport
