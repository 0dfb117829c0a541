// foundation_test.cpp — the Foundation stand-in's -[NSTask launchAndReturnError:] over GNUstep's
// NSTask: a start answers YES, a refused one NO with the error iOS gives, and never an exception.
#include <gtest/gtest.h>
#include <unistd.h>

#include "gnustep_fixture.h"

namespace {

struct Launch {
  BOOL started = NO;
  std::string domain;
  long code = 0;
};

Launch launch(const std::string& path) {
  StrongId task = send<"new", StrongId>(objc_getClass("NSTask"));
  send<"setLaunchPath:">(task, test::str(path));
  id error = nil;
  Launch out;
  out.started = send<"launchAndReturnError:", BOOL>(task, &error);
  if (error) {
    out.domain = test::utf8(send<"domain", StrongId>(error));
    out.code = send<"code", long>(error);
  }
  if (out.started) send<"waitUntilExit">(task);
  return out;
}

TEST(Foundation, LaunchAndReturnErrorAnswersWhatTheStartDid) {
  test::DeviceRoot root;
  root.write("/runs", "#!/bin/sh\nexit 0\n", 0755);
  root.write("/cannot-run", "#!/bin/sh\nexit 0\n", 0644);
  struct Case {
    std::string path;
    BOOL started;
    std::string domain;
    long code;
  } cases[] = {
      {root.path() + "/runs", YES, "", 0},
      {root.path() + "/missing", NO, "NSCocoaErrorDomain", 4},     // NSFileNoSuchFileError
      {root.path() + "/cannot-run", NO, "NSPOSIXErrorDomain", 13},  // EACCES
  };
  for (const Case& c : cases) {
    Launch l = launch(c.path);
    EXPECT_EQ(l.started, c.started) << c.path;
    EXPECT_EQ(l.domain, c.domain) << c.path;
    EXPECT_EQ(l.code, c.code) << c.path;
  }
}

}  // namespace
