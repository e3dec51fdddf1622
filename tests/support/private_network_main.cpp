// main() of every test program that touches the network: it enters a private
// user + network namespace before GoogleTest (or anything else) starts a
// thread, so the tests may bind ports 23 and 69 and can reach nothing but
// their own loopback interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "private_network.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  if (!listing) {
    std::string err = testsupport::EnterPrivateNetwork();
    if (!err.empty()) {
      std::fprintf(stderr, "cannot create a private network namespace: %s\n", err.c_str());
      return 2;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
