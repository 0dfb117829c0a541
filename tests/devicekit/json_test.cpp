// json_test.cpp — the JSON writer and reader, and the device's --json output with quotes,
// backslashes, newlines and control characters in its root path and in an item's title.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "device_command.h"
#include "devicekit/json.h"
#include "devicekit/layout.h"
#include "devicekit/text.h"

extern char** environ;

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

struct QuoteCase {
  std::string in, out;
};

TEST(JsonQuote, EscapesWhatJsonNeedsAndReplacesWhatIsNotUTF8) {
  const QuoteCase cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\x80", "\"" + kFFFD + "\""},                                  // a lone continuation byte
      {"\xE2\x82", "\"" + kFFFD + "\""},                              // cut short at the end
      {"\xE2\x82" "A", "\"" + kFFFD + "A\""},                         // cut short before a character
      {"\xF0\x9F\x98", "\"" + kFFFD + "\""},                          // four bytes cut short
      {"\xC0\xAF", "\"" + kFFFD + kFFFD + "\""},                      // overlong
      {"\xED\xA0\x80", "\"" + kFFFD + kFFFD + kFFFD + "\""},          // a surrogate
      {"\xF4\x90\x80\x80", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + "\""},  // above U+10FFFF
      {"\xFF" "x", "\"" + kFFFD + "x\""},
  };
  for (const QuoteCase& c : cases) {
    std::string quoted = json::quote(c.in);
    EXPECT_EQ(quoted, c.out) << testing::PrintToString(c.in);
    auto back = json::parse(quoted);
    ASSERT_TRUE(back) << quoted;
    EXPECT_EQ(json::quote(back->string), quoted);
  }
}

struct ParseCase {
  const char* text;
  bool valid;
};

TEST(JsonParse, ReadsJsonTextsAndNothingElse) {
  const ParseCase cases[] = {
      {R"({"a":[1,-2.5e3,0,0.5,1E+2,true,false,null,"x"],"b":{}})", true},
      {" \t\r\n\"s\"\n", true},
      {"[]", true},
      {R"("\u00e9\ud83d\ude00\/")", true},
      {"", false},
      {"   ", false},
      {"{", false},
      {R"({"a":1,})", false},
      {"[1,]", false},
      {"[1 2]", false},
      {R"({"a" 1})", false},
      {"{1:2}", false},
      {"[] []", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"1e", false},
      {"nul", false},
      {"True", false},
      {"'a'", false},
      {"\"abc", false},
      {"\"a\nb\"", false},         // a raw control character
      {R"("\x41")", false},        // no such escape
      {R"("\u12")", false},
      {R"("\ud800")", false},      // a lone high surrogate
      {R"("\udc00\ud800")", false},
      {"\"\xFF\"", false},         // not UTF-8
      {"\"\xED\xA0\x80\"", false},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(json::parse(c.text).has_value(), c.valid) << testing::PrintToString(c.text);
  EXPECT_FALSE(json::parse(std::string(100000, '[') + std::string(100000, ']')));  // refused, not a crash
  EXPECT_TRUE(json::parse(std::string(200, '[') + std::string(200, ']')));

  auto v = json::parse(R"({"s":"\u00e9\ud83d\ude00\n","n":-2.5e3,"list":[true,null]})");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->find("s") && v->find("n") && v->find("list"));
  EXPECT_EQ(v->find("s")->string, "\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(v->find("n")->number, -2500);
  ASSERT_EQ(v->find("list")->items.size(), 2u);
  EXPECT_TRUE(v->find("list")->items[0].boolean);
  EXPECT_EQ(v->find("list")->items[1].kind, json::Value::Kind::Null);
  EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(JsonWriter, NestsNumbersAndFragments) {
  json::Writer w;
  w.beginObject().key("n").value(42).key("big").value(9007199254740993LL).key("neg").value(-7);
  w.key("whole").value(300.0).key("half").value(0.5).key("third").value(1.0 / 3).key("nan").value(std::nan(""));
  w.key("list").beginArray().value(true).null().beginObject().endObject().beginArray().endArray().endArray();
  w.key("peer").fragment(" {\"a\": [1, 2]}\n").key("k\"ey").value("v").endObject();
  EXPECT_EQ(w.str(), R"({"n":42,"big":9007199254740993,"neg":-7,"whole":300,"half":0.5,"third":0.3333333333333333,)"
                     R"("nan":null,"list":[true,null,{},[]],"peer":{"a": [1, 2]},"k\"ey":"v"})");
  EXPECT_TRUE(json::parse(w.str()));

  // A fragment that is not JSON writes nothing; the writer goes on where it was.
  json::Writer list;
  list.beginArray().value(1);
  for (const char* bad : {"", "{\"a\":", "1 2", "{\"a\":1}}"}) EXPECT_THROW(list.fragment(bad), std::invalid_argument) << bad;
  list.value(2).endArray();
  EXPECT_EQ(list.str(), "[1,2]");
}

// ---- the device's output ---------------------------------------------------------------------

using test::Result;
using test::device;

struct OddCase {
  const char* name;
  const char* rootPart;  // in the device root's name
  const char* title;     // an item's title, drawn as it is (it has lower-case letters, no "/" or "_")
};

class OddStrings : public ::testing::TestWithParam<OddCase> {
 protected:
  std::string root;

  void SetUp() override {
    std::string tmpl = std::string("/tmp/fl-json-") + GetParam().rootPart + "-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    root = tmpl;
  }
  void TearDown() override {
    device({"--root", root, "stop"});
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // The output of a command that must succeed, read as JSON.
  json::Value output(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root, "--json"});
    Result r = device(args);
    EXPECT_EQ(r.status, 0) << args.back() << ": " << r.out;
    auto v = json::parse(r.out);
    EXPECT_TRUE(v) << args.back() << " printed no JSON: " << r.out;
    return v ? *v : json::Value{};
  }
  std::string text(const json::Value& object, const char* key) {
    const json::Value* v = object.find(key);
    return v && v->kind == json::Value::Kind::String ? v->string : "<no string " + std::string(key) + ">";
  }
  void ok(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root});
    Result r = device(args);
    ASSERT_EQ(r.status, 0) << r.out;
  }
};

TEST_P(OddStrings, EveryJsonOutputStaysJsonAndSaysTheStringAsItIs) {
  const std::string title = GetParam().title;
  ok({"create"});
  json::Value stopped = output({"status"});
  EXPECT_EQ(text(stopped, "root"), root);
  ASSERT_TRUE(stopped.find("running"));
  EXPECT_FALSE(stopped.find("running")->boolean);

  ok({"start"});
  json::Value running = output({"status"});
  EXPECT_EQ(text(running, "root"), root);
  ASSERT_TRUE(running.find("running") && running.find("springboard"));
  EXPECT_TRUE(running.find("running")->boolean);
  EXPECT_EQ(text(*running.find("springboard"), "systemVersion"), "14.4");
  json::Value noSettings = output({"settings"});
  ASSERT_TRUE(noSettings.find("running"));
  EXPECT_FALSE(noSettings.find("running")->boolean);

  ok({"prefs", "set", "item1", title});
  json::Value prefs = output({"prefs", "show"});
  EXPECT_EQ(text(prefs, "item1"), title);
  json::Value menu = output({"menu"});
  ASSERT_TRUE(menu.find("entries"));
  auto& entries = menu.find("entries")->items;
  auto at = std::find_if(entries.begin(), entries.end(), [&](const json::Value& e) { return e.string == title; });
  ASSERT_NE(at, entries.end()) << "the menu does not show the item";
  // The title names no page: the Settings app opens on its root page.
  json::Value chose = output({"choose", std::to_string(at - entries.begin() + 1)});
  EXPECT_EQ(text(chose, "chose"), title);
  json::Value settings = output({"settings"});
  ASSERT_TRUE(settings.find("running"));
  EXPECT_TRUE(settings.find("running")->boolean);
  ok({"type", title});
  EXPECT_EQ(text(output({"settings"}), "searchText"), title);
  ok({"open", "FernLoop"});
  ok({"fill", "Action 2", title});
  json::Value pane = output({"settings"});
  const json::Value* specifiers = pane.find("pane") ? pane.find("pane")->find("specifiers") : nullptr;
  ASSERT_TRUE(specifiers) << "the settings pane's page is not shown";
  auto field = std::find_if(specifiers->items.begin(), specifiers->items.end(),
                            [](const json::Value& s) { return s.find("key") && s.find("key")->string == "item2"; });
  ASSERT_NE(field, specifiers->items.end());
  EXPECT_EQ(text(*field, "value"), title);

  std::ofstream(layout::Layout{root}.pasteboardFile(), std::ios::binary) << title;
  EXPECT_EQ(text(output({"pasteboard"}), "string"), title);
  // The log is kept in lines, each message escaped: no title ends a line or hides in one.
  json::Value log = output({"log", "SpringBoard"});
  EXPECT_EQ(log.kind, json::Value::Kind::Array);
  std::string chosen = "chose \"" + devicekit::visible(title) + "\" in the menu";
  EXPECT_TRUE(std::any_of(log.items.begin(), log.items.end(),
                          [&](const json::Value& line) { return line.string.find(chosen) != std::string::npos; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, OddStrings,
                         ::testing::Values(OddCase{"quote", "say\"hi", "say \"hi\" now"},
                                           OddCase{"backslash", "back\\slash", "back\\slash"},
                                           OddCase{"newline", "two\nlines", "two\nlines"},
                                           OddCase{"controlCharacter", "bell\x07", "bell\x07ring"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
