// The qtn5570-sim program outside any namespace: its help text, its option
// checks, and its refusal to bind a non-loopback address on a host network.
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>

#include "sim_client.h"

#ifndef QTN_SIM_PROGRAM
#error "QTN_SIM_PROGRAM must name the qtn5570-sim program"
#endif

namespace {

const std::string kProgram = QTN_SIM_PROGRAM;

TEST(SimProgram, HelpListsEveryBehaviourWithItsDefault) {
  std::string out;
  ASSERT_EQ(simtest::Run(kProgram + " --help", &out), 0);
  for (const char* opt :
       {"--address", "--transcript", "--model", "--login-password", "--admin-password", "--username-prompt",
        "--admin-busy", "--charset", "--tftp-host", "--tftp-host-any-upper", "--bootrom-version", "--page-lines",
        "--memory", "--abnormal-record", "--silence-after", "--drop-before", "--drop-after", "--line-delay-ms",
        "--segment-size", "--endless-paging", "--expected-image", "--flash-write-ms", "--final-ack",
        "--restart-refuse-ms", "--error-at-block", "--error-bare", "--tftp-silent", "--answer-from-other-port",
        "--drop-ack", "--duplicate-ack", "--config-oack"}) {
    // The two leading spaces and the trailing space keep "--tftp-host" from matching inside
    // "--tftp-host-any-upper".
    size_t at = out.find(std::string("  ") + opt + " ");
    ASSERT_NE(at, std::string::npos) << opt;
    size_t eol = out.find('\n', at);
    // If the option is on the last line, eol is npos and the substring runs to the end of the
    // output.
    EXPECT_NE(out.substr(at, eol - at).find("(default: "), std::string::npos) << opt;
  }
}

TEST(SimProgram, RefusesBadOptions) {
  // Exit status 2 for each: no address, an unknown option, an unknown charset, and --page-lines
  // with no value after it.
  EXPECT_EQ(simtest::Run(kProgram + " 2>/dev/null"), 2) << "no address";
  EXPECT_EQ(simtest::Run(kProgram + " --address 127.0.0.1 --no-such-option 2>/dev/null"), 2);
  EXPECT_EQ(simtest::Run(kProgram + " --address 127.0.0.1 --charset ja.jis 2>/dev/null"), 2);
  EXPECT_EQ(simtest::Run(kProgram + " --address 127.0.0.1 --page-lines 2>/dev/null"), 2);
}

TEST(SimProgram, RefusesANonLoopbackAddressOnAHostNetwork) {
  bool onlyLoopback = true;
  struct if_nameindex* list = ::if_nameindex();
  // The list ends at the entry whose index is 0.
  for (auto* i = list; i && i->if_index != 0; ++i)
    if (std::string(i->if_name) != "lo") onlyLoopback = false;
  if (list) ::if_freenameindex(list);
  // Skipped when lo is the only interface.
  if (onlyLoopback) GTEST_SKIP() << "this network holds only loopback";
  std::string out;
  // Ports 0 so that, if the address were taken, no fixed port would be needed.
  EXPECT_EQ(simtest::Run(kProgram + " --address 192.168.100.1 --console-port 0 --tftp-port 0 2>&1", &out), 2);
  EXPECT_NE(out.find("refusing the non-loopback address"), std::string::npos) << out;
  // The refusal must come before the program says it is ready.
  EXPECT_EQ(out.find("ready"), std::string::npos);
}

}  // namespace
