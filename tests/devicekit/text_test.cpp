// text_test.cpp — devicekit::visible, the escaping of every text the device prints.
#include <gtest/gtest.h>

#include <string>

#include "devicekit/text.h"

namespace {

struct Case {
  std::string in, out;
};

TEST(Visible, WritesOutEveryControlAndKeepsTheRest) {
  const char controls[] = "nul\0bell\x07" "esc\x1b[2J del\x7f";
  const Case cases[] = {
      {"plain text, \"quoted\" and back\\slashed", "plain text, \"quoted\" and back\\slashed"},
      {"two\nlines\r\tand a tab", "two\\nlines\\r\\tand a tab"},
      {std::string(controls, sizeof controls - 1), "nul\\x00bell\\x07esc\\x1b[2J del\\x7f"},
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // é € 😀 kept
      {"csi\xC2\x9B" "1A nel\xC2\x85", "csi\\u009b1A nel\\u0085"},                        // C1 controls
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},                              // line, paragraph separators
      {"\xE2\x80\xAEtxt.exe \xE2\x81\xA6x\xE2\x81\xA9", "\\u202etxt.exe \\u2066x\\u2069"},  // bidirectional overrides
      {"\xFF\xC0\xAF", "\\xff\\xc0\\xaf"},                                                  // not UTF-8, overlong
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                                                  // a surrogate
      {"cut \xE2\x82", "cut \\xe2\\x82"},
      {"\xF5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},                                         // above U+10FFFF
  };
  for (const Case& c : cases) {
    std::string shown = devicekit::visible(c.in);
    EXPECT_EQ(shown, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(devicekit::visible(shown), shown) << "escaping twice changes " << testing::PrintToString(c.in);
  }
}

}  // namespace
