// domain_test.cpp — the domain module: its binary lists read back value for value and key for key,
// what is no list refused, and the domain file changed under its lock without a lost update.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "devicekit/domain.h"
#include "devicekit/property_list.h"
#include "devicekit/sys.h"
#include "devicekit/unicode.h"
#include "domain_values.h"
#include "plist_bytes.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using domain::Member;
using domain::Value;
using domain_values::everyType;

std::vector<std::u16string> keysOf(const Value& d) {
  std::vector<std::u16string> keys;
  for (auto& m : d.members) keys.push_back(m.key);
  return keys;
}

TEST(DomainValues, ABinaryListReadsBackValueForValueAndKeyForKey) {
  Value d = everyType();
  std::string bytes = propertylist::binary(d);
  ASSERT_EQ(bytes.compare(0, 8, "bplist00"), 0);
  auto back = propertylist::read(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(keysOf(*back), keysOf(d));
  ASSERT_EQ(back->members.size(), d.members.size());
  for (size_t i = 0; i < d.members.size(); ++i)
    EXPECT_TRUE(back->members[i].value == d.members[i].value) << unicode::utf8(d.members[i].key);
  EXPECT_EQ(propertylist::binary(*back), bytes) << "written again, byte for byte";
}

// Each value alone at the top, and as the sole element of an array, in the fewest bytes; what
// the format gives a type of its own comes back as that type.
TEST(DomainValues, EachValueAloneReadsBackAsItWas) {
  Value all = everyType();
  for (auto& m : all.members) {
    Value wrapped = Value::array();
    wrapped.elements.push_back(m.value);
    for (const Value* v : {&m.value, &wrapped}) {
      auto back = propertylist::read(propertylist::binary(*v));
      ASSERT_TRUE(back) << unicode::utf8(m.key);
      EXPECT_TRUE(*back == *v) << unicode::utf8(m.key);
    }
  }
}

// libplist's lists, as another writer makes them.
std::string libplistWritten(plist_t n, bool binary) {
  char* out = nullptr;
  uint32_t length = 0;
  binary ? plist_to_bin(n, &out, &length) : plist_to_xml(n, &out, &length);
  std::string s(out ? out : "", out ? length : 0);
  std::free(out);
  return s;
}

// The lists other writers make read as they hold: libplist's binary and XML lists; and libplist
// reads what this writes in both formats.
TEST(DomainValues, ListsOfOtherWritersAreRead) {
  plist_t n = plist_new_dict();
  plist_dict_set_item(n, "zeta", plist_new_string("z\xC3\xA9"));
  plist_dict_set_item(n, "alpha", plist_new_bool(1));
  plist_dict_set_item(n, "mid", plist_new_uint(70000));
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("WIFI"));
  plist_dict_set_item(n, "list", list);
  const std::string written[] = {libplistWritten(n, true), libplistWritten(n, false)};
  plist_free(n);
  Value want = Value::dictionary();
  want.set(u"zeta", Value::ofUtf8("z\xC3\xA9"));
  want.set(u"alpha", Value::ofBoolean(true));
  want.set(u"mid", Value::ofInteger(70000));
  want.set(u"list", Value::array());
  want.members.back().value.elements.push_back(Value::ofUtf8("WIFI"));
  for (const std::string& bytes : written) {
    auto back = propertylist::read(bytes);
    ASSERT_TRUE(back) << bytes;
    EXPECT_TRUE(*back == want) << bytes;
  }
  auto xml = propertylist::read(
      "<plist><dict><key>r</key><real>2.5</real><key>d</key><date>2001-01-01T00:01:00Z</date><key>b</key>"
      "<data>AAE=</data><key>n</key><integer>-5</integer></dict></plist>");
  ASSERT_TRUE(xml);
  EXPECT_TRUE(*xml->find(u"r") == Value::ofReal(2.5));
  EXPECT_TRUE(*xml->find(u"d") == Value::ofDate(60));
  EXPECT_TRUE(*xml->find(u"b") == Value::ofData(std::string("\0\x01", 2)));
  EXPECT_TRUE(*xml->find(u"n") == Value::ofInteger(-5));
  // And libplist reads what this writes.
  for (const std::string& bytes : {propertylist::binary(want), propertylist::xml(want)}) {
    plist_t again = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &again);
    ASSERT_TRUE(again && plist_get_node_type(again) == PLIST_DICT) << bytes;
    char* text = nullptr;
    plist_get_string_val(plist_dict_get_item(again, "zeta"), &text);
    EXPECT_STREQ(text, "z\xC3\xA9");
    std::free(text);
    uint64_t mid = 0;
    plist_get_uint_val(plist_dict_get_item(again, "mid"), &mid);
    EXPECT_EQ(mid, 70000u);
    plist_free(again);
  }
}

// What the XML writer puts out reads back as it was (dates to the microsecond), and is written
// the same way again; a list of 100,000 keys is read key for key.
TEST(DomainValues, XmlIsWrittenAsItIsRead) {
  Value d = Value::dictionary();
  d.set(u"late", Value::ofDate(3124235045.678901));
  d.set(u"early", Value::ofDate(-9483048000.0));
  d.set(u"low", Value::ofInteger(-(__int128(1) << 126) * 2));
  d.set(u"wide", Value::ofInteger(__int128(UINT64_MAX) + 1));
  d.set(u"real", Value::ofReal(-0.1));
  d.set(u"data", Value::ofData(std::string("\0\xFF\x01", 3)));
  d.set(u"text", Value::ofUtf8("a <b> & \"c\"\r\n\t\xF0\x9F\x98\x80"));
  d.set(u"list", Value::array());
  d.set(u"empty", Value::dictionary());
  std::string written = propertylist::xml(d);
  auto back = propertylist::read(written);
  ASSERT_TRUE(back) << written;
  ASSERT_EQ(back->members.size(), d.members.size());
  for (size_t i = 0; i < d.members.size(); ++i) {
    const Member &want = d.members[i], &got = back->members[i];
    EXPECT_EQ(got.key, want.key);
    if (want.value.type == Value::Type::Date) {
      EXPECT_EQ(got.value.type, Value::Type::Date);
      EXPECT_NEAR(got.value.real, want.value.real, 1e-6) << unicode::utf8(want.key);
    } else {
      EXPECT_TRUE(got.value == want.value) << unicode::utf8(want.key);
    }
  }
  EXPECT_EQ(propertylist::xml(*back), written);
  Value many = Value::dictionary();
  for (int i = 0; i < 100000; ++i) many.members.push_back(Member{unicode::utf16("k" + std::to_string(i)), Value::ofInteger(i)});
  auto all = propertylist::read(propertylist::xml(many));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->members.size(), 100000u);
  EXPECT_EQ(all->members[99999].key, u"k99999");
  EXPECT_TRUE(all->members[99999].value == Value::ofInteger(99999));
}

// An XML domain keeps what libplist's reader would lose: dates over the whole range with their
// fraction, integers past 2^63 and down to -2^127, a key given twice in its first place.
TEST(DomainValues, XmlIsReadWithoutLoss) {
  auto xml = propertylist::read(
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>late</key><date>2100-01-02T03:04:05.678901Z</date>"
      "<key>early</key><date>1700-06-30T12:00:00Z</date>"
      "<key>max</key><integer>18446744073709551615</integer>"
      "<key>wide</key><integer>18446744073709551616</integer>"
      "<key>low</key><integer>-170141183460469231731687303715884105728</integer>"
      "<key>twice</key><string>first</string><key>other</key><true/><key>twice</key><string>last</string>"
      "</dict></plist>");
  ASSERT_TRUE(xml);
  const double late = 3124235045.678901;  // seconds from 2001-01-01 to 2100-01-02T03:04:05.678901
  EXPECT_NEAR(xml->find(u"late")->real, late, 1e-6);
  EXPECT_EQ(xml->find(u"late")->type, Value::Type::Date);
  EXPECT_DOUBLE_EQ(xml->find(u"early")->real, -9483048000.0);
  EXPECT_TRUE(*xml->find(u"max") == Value::ofInteger(__int128(UINT64_MAX)));
  EXPECT_TRUE(*xml->find(u"wide") == Value::ofInteger(__int128(UINT64_MAX) + 1));
  EXPECT_TRUE(*xml->find(u"low") == Value::ofInteger(-(__int128(1) << 126) * 2));
  ASSERT_EQ(xml->members.size(), 7u);
  EXPECT_EQ(xml->members[5].key, u"twice");
  EXPECT_TRUE(xml->members[5].value == Value::ofUtf8("last"));
  EXPECT_EQ(xml->members[6].key, u"other");
  // An integer past 128 bits is the nearest they hold, and its domain keeps its other keys.
  const __int128 top = ~(__int128(1) << 127), bottom = __int128(1) << 127;
  for (auto [digits, nearest] : std::vector<std::pair<std::string, __int128>>{
           {"170141183460469231731687303715884105727", top},
           {"170141183460469231731687303715884105728", top},
           {"+" + std::string(60, '9'), top},
           {"-170141183460469231731687303715884105729", bottom},
           {"-" + std::string(60, '9'), bottom}}) {
    auto d = propertylist::read("<plist><dict><key>n</key><integer>" + digits + "</integer><key>item1</key><string>home</string></dict></plist>");
    ASSERT_TRUE(d) << digits;
    EXPECT_TRUE(*d->find(u"n") == Value::ofInteger(nearest)) << digits;
    EXPECT_TRUE(*d->find(u"item1") == Value::ofUtf8("home")) << digits;
  }
  // What no XML property list holds is refused, not guessed.
  for (const char* bad : {"<plist><integer>12x</integer></plist>", "<plist><integer>-</integer></plist>",
                          "<plist><date>2001-13-01T00:00:00Z</date></plist>", "<plist><real>x</real></plist>",
                          "<plist><dict><key>a</key></dict></plist>", "<plist><data>%%</data></plist>",
                          "<plist><set/></plist>"})
    EXPECT_FALSE(propertylist::read(bad)) << bad;
}

TEST(DomainValues, WhatIsNoListIsRefused) {
  using plist_bytes::bigEndian;
  std::string good = propertylist::binary(everyType());
  // The list with the second object's offset given by `offset` of the table's own offset.
  auto withTableEntry = [&](uint64_t (*offset)(uint64_t table)) {
    std::string b = good;
    size_t trailer = b.size() - 32, width = size_t(uint8_t(b[trailer + 6]));
    uint64_t table = 0;
    for (int i = 0; i < 8; ++i) table = table << 8 | uint8_t(b[trailer + 24 + i]);
    b.replace(size_t(table) + width, width, bigEndian(offset(table), int(width)));
    return b;
  };
  std::string shortTrailer = good;
  shortTrailer[shortTrailer.size() - 32 + 6] = 0;  // offsets of no bytes
  std::vector<std::string> deep;
  for (int i = 0; i < 999; ++i) deep.push_back("\xA1" + bigEndian(i + 1, 2));
  deep.push_back("\x08");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"an offset into the table", withTableEntry([](uint64_t table) { return table; })},
      {"an offset into the header", withTableEntry([](uint64_t) { return uint64_t(3); })},
      {"offsets of no bytes", shortTrailer},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a reference past the objects", plist_bytes::binaryList({"\xA1" + bigEndian(7, 1)}, 1)},
      {"a key that is no string", plist_bytes::binaryList({"\xD1" + bigEndian(1, 1) + bigEndian(1, 1), "\x09"}, 1)},
      {"nested 1,000 deep", plist_bytes::binaryList(deep, 2)},
      {"a UID", plist_bytes::binaryList({"\x80\x01"}, 1)},
      {"no list", std::string("\x00\xff garbage", 10)},
      {"nothing", ""},
  };
  for (auto& c : cases) EXPECT_FALSE(propertylist::read(c.bytes)) << c.name;
}

// ---- the domain file ----------------------------------------------------------------------------

class DomainFile : public ::testing::Test {
 protected:
  std::string root;
  domain::File file;
  void SetUp() override {
    char tmpl[] = "/tmp/fl-domain-XXXXXX";
    root = mkdtemp(tmpl);
    file = {root, "var/mobile/Library/Preferences/com.tolmaren.fernloop.plist"};
  }
  void TearDown() override { fs::remove_all(root); }
  std::string bytes() const {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put(const std::string& b, mode_t mode) {
    fs::create_directories(fs::path(file.path()).parent_path());
    std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << b;
    ::chmod(file.path().c_str(), mode);
  }
  mode_t mode() const {
    struct stat st{};
    ::stat(file.path().c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(DomainFile, AChangeKeepsEverythingElseAndTheFilesMode) {
  put(propertylist::binary(everyType()), 0600);
  auto r = domain::update(file, [](Value& d) { d.set(u"item1", Value::ofUtf8("WIFI")); });
  ASSERT_TRUE(r) << r.why;
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(bytes().compare(0, 8, "bplist00"), 0);
  Value want = everyType();
  want.set(u"item1", Value::ofUtf8("WIFI"));
  Value got;
  ASSERT_TRUE(domain::load(file, got));
  EXPECT_TRUE(got == want);
  EXPECT_EQ(keysOf(got), keysOf(want));
}

TEST_F(DomainFile, ANewDomainIsMadeAndAnXmlOneBecomesBinary) {
  ASSERT_TRUE(domain::update(file, [](Value& d) { d.set(u"enabled", Value::ofBoolean(false)); }));
  EXPECT_EQ(mode(), 0644u);
  Value got;
  ASSERT_TRUE(domain::load(file, got));
  EXPECT_EQ(got.members.size(), 1u);
  put("<plist><dict><key>item2</key><string>home</string></dict></plist>", 0640);
  ASSERT_TRUE(domain::update(file, [](Value& d) { d.remove(u"nothing there"); }));
  EXPECT_EQ(bytes().compare(0, 8, "bplist00"), 0);
  EXPECT_EQ(mode(), 0640u);
  ASSERT_TRUE(domain::load(file, got));
  EXPECT_TRUE(*got.find(u"item2") == Value::ofUtf8("home"));
}

// What the device would refuse to read is never written, and what it cannot read is never
// written over: the file stays as it was.
TEST_F(DomainFile, RefusedChangesLeaveTheFileAsItWas) {
  Value big = Value::dictionary();
  big.set(u"paste", Value::ofData(std::string(sys::kMaxFileSize - 4096, 'x')));
  put(propertylist::binary(big), 0600);
  const std::string before = bytes();
  ASSERT_LE(before.size(), sys::kMaxFileSize);
  auto r = domain::update(file, [](Value& d) { d.set(u"more", Value::ofData(std::string(8192, 'y'))); });
  EXPECT_EQ(r.status, domain::Status::TooLarge);
  EXPECT_NE(r.why.find("16 MiB"), std::string::npos) << r.why;
  EXPECT_TRUE(bytes() == before) << "the file was changed";
  for (const std::string& broken : {std::string("\x00\xff garbage", 10), propertylist::binary(Value::array())}) {
    put(broken, 0600);
    EXPECT_EQ(domain::update(file, [](Value& d) { d.set(u"x", Value::ofBoolean(true)); }).status,
              domain::Status::NoDictionary);
    EXPECT_EQ(bytes(), broken);
  }
  EXPECT_FALSE(fs::exists(file.path() + ".tmp")) << "no temporary file left";
}

// A domain file that is a link is read through by no reader and written through by no writer.
TEST_F(DomainFile, ALinkedDomainIsNeverReadThrough) {
  const std::string elsewhere = root + "/elsewhere.plist";
  const std::string bytesThere = propertylist::binary(everyType());
  std::ofstream(elsewhere, std::ios::binary) << bytesThere;
  fs::create_directories(fs::path(file.path()).parent_path());
  fs::create_symlink(elsewhere, file.path());
  Value got;
  auto r = domain::load(file, got);
  EXPECT_EQ(r.status, domain::Status::Unreadable);
  EXPECT_NE(r.why.find("symbolic link"), std::string::npos) << r.why;
  EXPECT_EQ(domain::update(file, [](Value& d) { d.set(u"x", Value::ofBoolean(true)); }).status, domain::Status::Unreadable);
  std::ifstream in(elsewhere, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytesThere) << "written through the link";
  EXPECT_TRUE(fs::is_symlink(file.path()));
}

// A lock another program keeps, or a lock file that is a link or a FIFO, ends a change with the
// reason instead of a wait without end; the file stays as it was, and the change goes through
// once the lock is free.
TEST_F(DomainFile, ALockIsWaitedForABoundedWhileAndNeverFollowed) {
  put(propertylist::binary(everyType()), 0644);
  const std::string before = bytes(), lock = file.path() + ".lock";
  auto change = [&] { return domain::update(file, [](Value& d) { d.set(u"item1", Value::ofUtf8("WIFI")); }); };
  int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto r = change();
  EXPECT_EQ(r.status, domain::Status::CannotWrite);
  EXPECT_NE(r.why.find("another program has held com.tolmaren.fernloop.plist.lock for 5 seconds"), std::string::npos) << r.why;
  EXPECT_EQ(bytes(), before);
  ::close(held);
  EXPECT_TRUE(change());
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* said;
  };
  for (const Case& c : std::vector<Case>{
           {"a link", [&] { fs::create_symlink(root + "/elsewhere", lock); }, "lock is a symbolic link, which is never followed"},
           {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "lock is no regular file"}}) {
    fs::remove(lock);
    c.make();
    auto refused = change();
    EXPECT_EQ(refused.status, domain::Status::CannotWrite) << c.what;
    EXPECT_NE(refused.why.find(c.said), std::string::npos) << c.what << ": " << refused.why;
    EXPECT_FALSE(fs::exists(root + "/elsewhere")) << c.what;
  }
}

// Twelve processes, each setting keys of its own and raising one shared counter, lose nothing.
TEST_F(DomainFile, ConcurrentWritersLoseNoUpdate) {
  constexpr int kWriters = 12, kRounds = 20;
  std::vector<test::Child> children;
  for (int w = 0; w < kWriters; ++w)
    children.push_back(test::Child::fork([&] {
      bool ok = true;
      for (int r = 0; r < kRounds; ++r)
        ok = ok && domain::update(file, [&](Value& d) {
               d.set(unicode::utf16("w" + std::to_string(w) + "r" + std::to_string(r)), Value::ofInteger(r));
               const Value* c = d.find(u"count");
               d.set(u"count", Value::ofInteger(c ? c->integer + 1 : 1));
             });
      return ok ? 0 : 1;
    }));
  for (test::Child& child : children) {
    test::Result r = child.wait();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  Value got;
  ASSERT_TRUE(domain::load(file, got));
  EXPECT_EQ(got.members.size(), size_t(kWriters * kRounds + 1));
  ASSERT_TRUE(got.find(u"count"));
  EXPECT_TRUE(got.find(u"count")->integer == kWriters * kRounds);
}

}  // namespace
