// substrate_test.cpp — MSHookMessageEx of the CydiaSubstrate stand-in over GCC's runtime: what a
// hook replaces, what it saves, and what every class of the chain answers afterwards.
#include <gtest/gtest.h>

#include <StandInControls.h>

#include "gnustep_fixture.h"

namespace {

long (*original)(id, SEL) = nullptr;
long hooked(id self, SEL cmd) { return original(self, cmd) + 1000; }

// Base answers 1; Derived inherits it; Own overrides it with 2. Classes live as long as the
// process: each chain has names of its own.
struct Chain {
  explicit Chain(const std::string& name)
      : base(FLDefineSubclass(objc_getClass("NSObject"), (name + "Base").c_str())),
        derived(FLDefineSubclass(base, (name + "Derived").c_str())),
        own(FLDefineSubclass(base, (name + "Own").c_str())) {
    addMethod(base, "answer", +[](id, SEL) -> long { return 1; });
    addMethod(own, "answer", +[](id, SEL) -> long { return 2; });
  }
  Class base, derived, own;
  static long answer(Class cls) { return send<"answer", long>(send<"new", StrongId>(classObject(cls))); }
  std::vector<long> answers() const { return {answer(base), answer(derived), answer(own)}; }
};

TEST(Substrate, AHookReachesExactlyTheClassesThatUseTheMethod) {
  struct Case {
    const char* name;
    Class Chain::* target;
    std::vector<long> after;
    long saved;  // what the saved original answers
  };
  const Case cases[] = {
      // The owner's method is replaced: every subclass that inherits it answers the hook.
      {"OwnMethod", &Chain::base, {1001, 1001, 2}, 1},
      // An inherited method gets an override on that class alone, the superclass untouched.
      {"InheritedMethod", &Chain::derived, {1, 1001, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.name);
    // Every class is messaged first, so that the runtime has built its dispatch tables.
    EXPECT_EQ(chain.answers(), (std::vector<long>{1, 1, 2}));
    original = nullptr;
    MSHookMessageEx(chain.*c.target, sel_registerName("answer"), reinterpret_cast<IMP>(hooked),
                    reinterpret_cast<IMP*>(&original));
    EXPECT_EQ(chain.answers(), c.after);
    ASSERT_TRUE(original);
    EXPECT_EQ(original(nil, nullptr), c.saved);
  }
}

// A class compiled into a library, as SpringBoard's are, hooked after a subclass made at run
// time, with a method of its own, has answered the method: the subclass answers the hook from
// then on.
id (*originalItems)(id, SEL) = nullptr;
id hookedItems(id, SEL) { return nil; }

TEST(Substrate, ASubclassAlreadyMessagedAnswersTheHookOfACompiledClass) {
  test::useVersion("14.4");
  Class iconView = objc_getClass("SBIconView");
  Class subclass = FLDefineSubclass(iconView, "SubstrateIconView");
  FLIconViewClassOfferBundleIdentifierForShortcuts(subclass);
  StrongId view = send<"new", StrongId>(classObject(subclass));
  StrongId stock = test::make("NSArray");
  FLShortcutSourceSetStockItems(view, stock);
  ASSERT_EQ((send<"applicationShortcutItems", id>(view)), stock.get());
  MSHookMessageEx(iconView, sel_registerName("applicationShortcutItems"), reinterpret_cast<IMP>(hookedItems),
                  reinterpret_cast<IMP*>(&originalItems));
  EXPECT_EQ((send<"applicationShortcutItems", id>(view)), nullptr);
  EXPECT_EQ(originalItems(view, sel_registerName("applicationShortcutItems")), stock.get());
}

TEST(Substrate, ANilClassOrAnUnknownSelectorChangesNothing) {
  Chain chain("Untouched");
  IMP slot = reinterpret_cast<IMP>(0x1234);
  MSHookMessageEx(nullptr, sel_registerName("answer"), reinterpret_cast<IMP>(hooked), &slot);
  MSHookMessageEx(chain.base, sel_registerName("noSuchMethod"), reinterpret_cast<IMP>(hooked), &slot);
  EXPECT_EQ(slot, reinterpret_cast<IMP>(0x1234));
  EXPECT_EQ(chain.answers(), (std::vector<long>{1, 1, 2}));
}

}  // namespace
