// settings_property_list_test.cpp — the Settings app's property lists and strings on GNUstep: it
// reads and refuses what the device always has, although GNUstep's own reader takes other
// formats, wants the XML declaration and follows a binary list's references without bound; a
// domain's keys keep the order of its file; text that is not UTF-8 still makes a string.
#include <gtest/gtest.h>

#include "objc_values.h"
#include "plist_bytes.h"
#include "property_list.h"
#include "utf8_text.h"
#include "gnustep_fixture.h"

namespace {

using plist_bytes::bigEndian;
using plist_bytes::binaryList;
using settings::readPropertyList;

std::string xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

std::string nested(const char* open, const char* close, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// Arrays `levels` deep, each holding the next, with four-byte offsets (which GNUstep reads).
std::string deepBinary(int levels) {
  std::vector<std::string> objects;
  for (int i = 0; i < levels; ++i) objects.push_back("\xA1" + bigEndian(i + 1, 4));
  objects.push_back("\xA0");
  return binaryList(objects, 4, 4);
}

std::vector<std::string> texts(const std::vector<StrongId>& keys) {
  std::vector<std::string> out;
  for (auto& k : keys) out.push_back(device::utf8(k));
  return out;
}

TEST(SettingsPropertyLists, ReadWhatTheDeviceReads) {
  const struct {
    const char* name;
    std::string bytes;
    std::string a;  // the value of the key "a"
  } cases[] = {
      {"XML without its declaration", "<plist><dict><key>a</key><string>b</string></dict></plist>", "b"},
      {"XML after a byte-order mark and white space", "\xEF\xBB\xBF \n" + xml("<dict><key>a</key><string>b</string></dict>"), "b"},
      {"binary", binaryList({"\xD1\x01\x02", "Qa", "Qb"}, 1, 1), "b"},
      {"binary with eight-byte offsets", binaryList({"\xD1\x01\x02", "Qa", "Qb"}, 1, 8), "b"},
  };
  for (auto& c : cases) {
    StrongId list = readPropertyList(c.bytes);
    ASSERT_TRUE(device::isKind(list, "NSDictionary")) << c.name;
    EXPECT_EQ(device::utf8(send<"objectForKey:", id>(list, test::str("a"))), c.a) << c.name;
  }
  // Nesting up to the limit.
  EXPECT_TRUE(readPropertyList(xml(nested("<array>", "</array>", 500)))) << "XML";
  EXPECT_TRUE(readPropertyList(deepBinary(500))) << "binary";
}

TEST(SettingsPropertyLists, RefuseWhatTheDeviceRefuses) {
  std::vector<std::string> bomb;  // 40 levels, each an array holding the next one twice: 2^40 leaves
  for (int i = 0; i < 40; ++i) bomb.push_back("\xA2" + bigEndian(i + 1, 1) + bigEndian(i + 1, 1));
  bomb.push_back("\x51x");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"OpenStep's text", "{ entry = { label = FernLoop; }; }"},
      {"GNUstep's text", "{ enabled = <*BY>; }"},
      {"a word", "FernLoop"},
      {"bytes", std::string("\x00\xff not a property list", 22)},
      {"XML cut short", xml("<dict><key>a</key><str")},
      {"XML nested deeper than GNUstep's stack", xml(nested("<array>", "</array>", 40000))},
      {"binary nested deeper than GNUstep's stack", deepBinary(100000)},
      {"a reference bomb", binaryList(bomb, 1, 1)},
      {"an array holding itself", binaryList({"\xA1" + bigEndian(0, 1)}, 1, 1)},
      {"a reference past the end", binaryList({"\xA1" + bigEndian(7, 1)}, 1, 1)},
      {"the start of a binary list", "bplist00"},
      // Not well-formed XML, which a reader would otherwise take cut or mangled.
      {"XML with a string that is not UTF-8", xml("<dict><key>a</key><string>b\xFF</string></dict>")},
      {"XML with a NUL in a string", xml(std::string("<dict><key>a</key><string>b") + '\0' + "c</string></dict>")},
      {"XML with a control character", xml("<dict><key>a</key><string>bell\a</string></dict>")},
      {"XML whose root is no plist", "<?xml version=\"1.0\"?><dict><key>a</key><string>b</string></dict>"},
      {"XML declaring an entity",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist><dict><key>a</key><string>&e;</string></dict></plist>"},
      {"XML with two declarations", "<?xml version=\"1.0<?xml version=\"1.0\"?>" + xml("<dict/>")},
      {"XML with a processing instruction for a declaration", "<?xm version=\"1.0\"?><plist><dict/></plist>"},
      {"XML with a processing instruction inside", xml("<dict><?fern loop?></dict>")},
      {"XML with NULs after the document", xml("<dict/>") + std::string("\n\0\0<", 4)},
  };
  for (auto& c : cases) EXPECT_FALSE(readPropertyList(c.bytes)) << c.name;
}

TEST(SettingsPropertyLists, KeysKeepTheOrderOfTheFile) {
  std::vector<StrongId> keys;
  StrongId domain = readPropertyList(xml("<dict><key>zeta</key><true/><key>alpha</key><string>first</string>"
                                         "<key>mid</key><integer>3</integer><key>alpha</key><string>last</string></dict>"),
                                     &keys);
  ASSERT_TRUE(domain);
  // A key given twice keeps its first place and its last value.
  EXPECT_EQ(texts(keys), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(device::utf8(send<"objectForKey:", id>(domain, test::str("alpha"))), "last");

}

TEST(SettingsStrings, TextThatIsNotUTF8ReadsWithReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {std::string("a\0b\xF0\x9F\x8C\xBF", 7), std::string("a\0b\xF0\x9F\x8C\xBF", 7)},
      {std::string("\xFF") + "a", fffd + "a"},
      {std::string("\xE2\x82") + "x", fffd + "x"},  // a sequence cut short: one character
      {"\xED\xA0\x80", fffd + fffd + fffd},         // a surrogate's encoding: no sequence at all
  };
  for (auto& c : cases) EXPECT_EQ(device::utf8(asId(settings::string(c.in))), c.out) << c.in;
}

}  // namespace
