// device_fixture.h — a device of its own for each test of tests/device: started before the test,
// stopped after it, and nothing of it left running; fernloop-device and other programs run on it
// with their output read back.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "device_command.h"
#include "runner.h"
#include "text.h"

namespace test {

// A program other than fernloop-device (argv[0] looked up in PATH), its stderr merged into its
// stdout.
inline Result runProgram(const Words& argv, std::vector<std::pair<std::string, std::string>> set = {}) {
  test::Command c;
  c.program = argv.at(0);
  c.args.assign(argv.begin() + 1, argv.end());
  c.set = std::move(set);
  c.mergeErr = true;
  return test::run(c);
}

// A device started for the test (a fixture derived from it starts its own with startWith), and
// stopped after it: a process of the device's still running then fails the test. startWith in a
// test ends the device before it, so that each test leaves no device behind.
class Device : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override { startWith({}); }
  void startWith(const Words& flags) {
    if (!root.empty()) end();
    char tmpl[] = "/tmp/fl-fault-XXXXXX";
    root = mkdtemp(tmpl);
    Result r = run(Words{"start"} + flags);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  void TearDown() override { end(); }
  // Stops the device (a test may have stopped it already) and removes its root.
  void end() {
    if (root.empty()) return;
    run({"stop"});
    // Nothing of the device may outlive it.
    EXPECT_EQ(processesOfDevice(), 0) << "processes left running";
    std::filesystem::remove_all(root);
    root.clear();
  }
  // fernloop-device on this device, its stderr merged into its stdout.
  Result run(const Words& args, const test::Conditions& c = {}) { return test::device(Words{"--root", root} + args, c); }
  std::string ok(const Words& args) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << ": " << r.out;
    return r.out;
  }
  std::string log() { return ok({"log"}); }
  static bool has(const std::string& text, const std::string& what) { return test::has(text, what); }
  static size_t linesHaving(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
  long springBoardPid() {
    std::smatch m;
    std::string s = ok({"status"});
    return std::regex_search(s, m, std::regex("SpringBoard running \\(pid ([0-9]+)")) ? std::stol(m[1]) : 0;
  }
  long residentKiB(const char* name) {
    std::smatch m;
    std::string s = ok({"status"});
    return std::regex_search(s, m, std::regex(std::string(name) + " running \\(pid [0-9]+, ([0-9]+) KiB")) ? std::stol(m[1]) : 0;
  }
  int processesOfDevice() { return int(pidsOfDevice().size()); }
  // Waits on each process of the device until it has ended: ten seconds at most each.
  void waitUntilProcessesEnd() {
    for (pid_t pid : pidsOfDevice()) {
      int fd = int(::syscall(SYS_pidfd_open, pid, 0));
      if (fd < 0) continue;  // gone already
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 10000);
      ::close(fd);
    }
  }
  std::vector<pid_t> pidsOfDevice() {
    std::vector<pid_t> pids;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
      // read() rather than a stream iterator: a process that ends meanwhile fails the read,
      // and an iterator would throw.
      std::ifstream in(e.path() / "cmdline");
      char buf[4096];
      in.read(buf, sizeof buf);
      if (has(std::string(buf, size_t(in.gcount())), root)) pids.push_back(pid_t(std::atol(e.path().filename().c_str())));
    }
    return pids;
  }
};

}  // namespace test
