// writers_test.cpp — the domain's writers on a device, `prefs set` and the settings pane: what
// they store is what was typed, they keep every value they did not write, and many at once lose
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "devicekit/domain.h"
#include "devicekit/json.h"
#include "devicekit/layout.h"
#include "devicekit/property_list.h"
#include "devicekit/unicode.h"
#include "device_fixture.h"
#include "domain_values.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Device;
using test::readAll;
using test::Result;
using test::runProgram;
using test::Words;
using test::operator+;

// Text typed into an item's field is stored as typed: spaces, emoji, a 1 MiB paste. The library
// trims what it reads; the pane keeps what the user wrote.
TEST_F(Device, ThePaneStoresTextAsTyped) {
  const std::string spaced = "  General/About \t", emoji = "\xF0\x9F\x8C\xBF Wi-Fi \xE2\x9C\xA8";
  std::string paste;
  while (paste.size() < (1u << 20)) paste += "DISPLAY/TEXT_SIZE/";
  std::string script = root + "/typing.script";
  std::ofstream(script) << "launch com.apple.Preferences\nopen FernLoop\n"
                        << "fill \"Action 1\" \"" << spaced << "\"\nfill \"Action 2\" \"" << emoji << "\"\n"
                        << "fill \"Action 3\" \"" << paste << "\"\n";
  ok({"run", script});
  layout::Layout l = layout::read(root);
  auto bytes = [&] { return readAll(l.domainFile()); }();
  std::optional<propertylist::Value> domain = propertylist::read(bytes);
  ASSERT_TRUE(domain && domain->type == propertylist::Value::Type::Dictionary);
  std::map<std::string, std::string> stored;
  for (auto& [key, value] : domain->members)
    stored[unicode::utf8(key)] = value.type == propertylist::Value::Type::String ? value.text() : "<not a string>";
  EXPECT_EQ(stored, (std::map<std::string, std::string>{{"item1", spaced}, {"item2", emoji}, {"item3", paste}}))
      << "exactly the keys the user set, as typed";
  std::string menu = ok({"menu"});
  EXPECT_TRUE(has(menu, ". About\n")) << "the library trims the item: " << menu.substr(0, 300);
  auto state = json::parse(ok({"--json", "settings"}));
  ASSERT_TRUE(state && state->find("pane"));
  const json::Value* specifiers = state->find("pane")->find("specifiers");
  ASSERT_TRUE(specifiers);
  std::vector<std::string> shown;
  for (auto& s : specifiers->items)
    if (s.find("key") && s.find("key")->string.rfind("item", 0) == 0) shown.push_back(s.find("value")->string);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], spaced);
  EXPECT_EQ(shown[1], emoji);
  EXPECT_EQ(shown[2], paste);
}

// A domain written on the phone holds what the device's writers never make themselves: every
// value of it stays as it was, key for key, through a `prefs set` of another key and each of the
// pane's changes, and so does its file's mode; `prefs show` prints each as it is.
TEST_F(Device, EveryValueOfADomainOutlivesEveryWriter) {
  using domain::Value;
  layout::Layout l = layout::read(root);
  const Value phone = domain_values::everyType();
  fs::create_directories(fs::path(l.domainFile()).parent_path());
  std::ofstream(l.domainFile(), std::ios::binary | std::ios::trunc) << propertylist::binary(phone);
  ::chmod(l.domainFile().c_str(), 0600);
  domain::File file{root, l.domainFile().substr(root.size() + 1)};
  auto expectKept = [&](const std::string& after) {
    Value now;
    ASSERT_TRUE(domain::load(file, now)) << after;
    std::vector<std::u16string> keys;
    for (auto& m : now.members)
      if (phone.find(m.key)) keys.push_back(m.key);
    ASSERT_EQ(keys.size(), phone.members.size()) << after;
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_TRUE(keys[i] == phone.members[i].key) << after << ": key " << i << " moved";
      EXPECT_TRUE(*now.find(keys[i]) == phone.members[i].value) << after << ": " << unicode::utf8(keys[i]);
    }
    struct stat st{};
    ::stat(l.domainFile().c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << after;
  };
  ok({"prefs", "set", "item5", "WIFI"});
  expectKept("prefs set");
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  for (const Words& change : {Words{"flip", "Enabled"}, Words{"fill", "Action 1", "General/About"}, Words{"clear", "Action 1"}}) {
    ok(change);
    expectKept(change[0]);
  }
  Value now;
  ASSERT_TRUE(domain::load(file, now));
  ASSERT_TRUE(now.find(u"item5") && now.find(u"enabled"));
  EXPECT_TRUE(*now.find(u"item5") == Value::ofUtf8("WIFI"));
  EXPECT_TRUE(*now.find(u"enabled") == Value::ofBoolean(false));
  EXPECT_FALSE(now.find(u"item1"));
  std::string shown = ok({"prefs", "show"});
  for (const char* part : {"nul = \"A\\x00B\"", "lone surrogate = \"x\\uD800y\"", "18446744073709551615, 18446744073709551616, ",
                           "-18446744073709551616", "reals = (1.5, -0.0, 1e+300, -2.25e-300, 0.1, 0.25)",
                           "2001-01-01T00:00:00.5Z", "data = <0001ff00>", "2130-", ".75Z"})
    EXPECT_TRUE(has(shown, part)) << part << " in\n" << shown.substr(0, 2000);
  auto js = json::parse(ok({"--json", "prefs", "show"}));
  ASSERT_TRUE(js && js->find("reals") && js->find("dates") && js->find("data"));
  EXPECT_EQ(js->find("reals")->items.at(0).number, 1.5);
  EXPECT_EQ(js->find("dates")->items.at(3).find("date")->string, "2001-01-01T00:00:00.5Z");
  EXPECT_EQ(js->find("data")->find("data")->string, "AAH/AA==");
}

// Twelve writers at once, five rounds each: six `prefs set` processes setting keys of their own,
// and six fields of the pane filled from six more. Every key set is there at the end, and every
// field holds its last text.
TEST_F(Device, ConcurrentWritersOfTheDomainLoseNothing) {
  using domain::Value;
  constexpr int kEach = 6, kRounds = 5;
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  // Each writer a thread that runs its rounds one after another, as a user at a shell would.
  std::vector<std::string> failed(2 * kEach);
  std::vector<std::thread> writers;
  for (int w = 1; w <= kEach; ++w) {
    auto writer = [&](std::string& failures, std::function<Words(int round)> command) {
      for (int r = 1; r <= kRounds; ++r) {
        Result result = run(command(r));
        if (result.status != 0) failures += "FAILED: " + result.out;
      }
    };
    const std::string n = std::to_string(w);
    writers.emplace_back(writer, std::ref(failed[2 * w - 2]), [n](int r) {
      return Words{"prefs", "set", "w" + n + "r" + std::to_string(r), "v" + std::to_string(r)};
    });
    writers.emplace_back(writer, std::ref(failed[2 * w - 1]), [n](int r) {
      return Words{"fill", "Action " + n, "a" + n + "r" + std::to_string(r)};
    });
  }
  for (std::thread& t : writers) t.join();
  for (const std::string& f : failed) EXPECT_EQ(f, "");
  layout::Layout l = layout::read(root);
  Value now;
  ASSERT_TRUE(domain::load({root, l.domainFile().substr(root.size() + 1)}, now));
  int lost = 0;
  for (int w = 1; w <= kEach; ++w) {
    for (int r = 1; r <= kRounds; ++r) lost += !now.find(unicode::utf16("w" + std::to_string(w) + "r" + std::to_string(r)));
    const Value* field = now.find(unicode::utf16("item" + std::to_string(w)));
    lost += !field || !(*field == Value::ofUtf8("a" + std::to_string(w) + "r5"));
  }
  EXPECT_EQ(lost, 0) << "of " << kEach * (kRounds + 1) << " updates";
}

}  // namespace
