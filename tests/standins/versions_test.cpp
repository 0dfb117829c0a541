// versions_test.cpp — the stand-in classes of a process are exactly its iOS version's, as the
// version table gives them, for every covered version.
#include <gtest/gtest.h>

#include <string>

#include "ios_versions.h"
#include "gnustep_fixture.h"

namespace {

struct Row {
  const char* cls;
  char side;  // 0 for the class itself
  const char* selector;
};

const Row kRows[] = {
#define FL_IOS_CLASS(name, compiledAs, from, until, source) {name, 0, nullptr},
#define FL_IOS_SELECTOR(cls, side, selector, from, until, source) {cls, side, selector},
#include "ios_versions.def"
};

bool present(const Row& r) {
  Class cls = objc_getClass(r.cls);
  if (!r.side || !cls) return cls != nullptr;
  Class target = r.side == '+' ? object_getClass(classObject(cls)) : cls;
  return class_getInstanceMethod(target, sel_registerName(r.selector)) != nullptr;
}

std::string describe(const Row& r) {
  return r.side ? std::string(1, r.side) + "[" + r.cls + " " + r.selector + "]" : std::string(r.cls);
}

class Versions : public ::testing::TestWithParam<const char*> {};

TEST_P(Versions, TheProcessHasExactlyTheTablesClassesAndSelectors) {
  const char* version = GetParam();
  ASSERT_TRUE(FLIOSVersionIsCovered(version));
  test::useVersion(version);
  size_t absent = 0;
  for (const Row& r : kRows) {
    bool wanted = r.side ? FLIOSVersionHasSelector(version, r.cls, r.side, r.selector) : FLIOSVersionHasClass(version, r.cls);
    EXPECT_EQ(present(r), wanted) << describe(r) << " on " << version;
    absent += !wanted;
  }
  EXPECT_GT(absent, 0u) << "every version lacks something the newest or the oldest has";
}

INSTANTIATE_TEST_SUITE_P(Table, Versions, ::testing::Values("11.4", "12.5.1", "13.7", "14.4", "14.8", "15.7", "16.7", "17.0"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// Versions outside the table are refused by name, and a version that is no number has none of
// the versioned classes.
TEST(VersionTable, CoversOnlyItsVersionsAndAnswersForAnyNumber) {
  for (const char* v : {"14.3", "18.0", "", "13", "beta"}) EXPECT_FALSE(FLIOSVersionIsCovered(v)) << v;
  EXPECT_TRUE(FLIOSVersionHasClass("13.0", "PSURLManager"));
  EXPECT_FALSE(FLIOSVersionHasClass("12.9.9", "PSURLManager"));
  EXPECT_TRUE(FLIOSVersionHasSelector("14.0", "_UIContextMenuActionView", '-', "setTitle:"));
  EXPECT_FALSE(FLIOSVersionHasSelector("15.0", "_UIContextMenuActionView", '-', "setTitle:"));  // no class
  // As the dumps show: the badge view initialiser and the root list on every version, 13.4.1's and
  // 17.0.3's included; the application's root controller before 13 only.
  for (const char* v : {"11.4", "12.5.1", "13.7", "17.0"}) {
    EXPECT_TRUE(FLIOSVersionHasSelector(v, "SBUIAction", '-', "initWithTitle:subtitle:image:badgeView:handler:")) << v;
    EXPECT_TRUE(FLIOSVersionHasSelector(v, "PSUIPrefsRootController", '-', "rootListController")) << v;
  }
  EXPECT_TRUE(FLIOSVersionHasSelector("12.5.1", "PreferencesAppController", '-', "rootController"));
  EXPECT_FALSE(FLIOSVersionHasSelector("13.7", "PreferencesAppController", '-', "rootController"));
  EXPECT_TRUE(FLIOSVersionHasSelector("beta", "NSObject", '-', "description")) << "what the table does not name is everywhere";
  EXPECT_FALSE(FLIOSVersionHasClass("beta", "PSURLManager"));
  test::useVersion("beta");
  EXPECT_FALSE(objc_getClass("PSURLManager"));
  EXPECT_FALSE(objc_getClass("_UIContextMenuActionView"));
  EXPECT_TRUE(objc_getClass("SBIconView"));
}

}  // namespace
