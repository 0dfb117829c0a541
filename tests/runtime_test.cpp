// runtime_test.cpp — classes, methods, instance variables, message sending and hooking.
#include <gtest/gtest.h>

#include "host/foundation.h"
#include <substrate.h>

#include "hostkit/controls.h"
#include "support.h"

namespace {

int liveWidgets = 0;

struct Widget : objc_object {
  Widget() { ++liveWidgets; }
  ~Widget() override { --liveWidgets; }
  StrongId child;
};

struct FancyWidget : Widget {
  long extra = 0;
};

Class widgetClass() {
  static Class c = [] {
    Class cls = objc_defineClass("TestWidget", NSObjectClass(), makeObject<Widget>);
    class_addIvar(cls, "_child", memberOffset(&Widget::child), "@");
    addMethod(cls, "answer", +[](id, SEL) -> long { return 42; });
    addMethod(cls, "name", +[](id, SEL) -> StrongId { return NSString::withUTF8("widget"); });
    addMethod(object_getClass(classObject(cls)), "kind", +[](id, SEL) -> long { return 7; });
    return cls;
  }();
  return c;
}

Class fancyClass() {
  static Class c = [] {
    Class cls = objc_defineClass("TestFancyWidget", widgetClass(), makeObject<FancyWidget>);
    addMethod(cls, "fancy", +[](id, SEL) -> BOOL { return YES; });
    return cls;
  }();
  return c;
}

StrongId make(Class cls) { return send<"alloc", StrongId>(classObject(cls)); }

TEST(Runtime, ClassesAndMetaclasses) {
  Class w = widgetClass();
  EXPECT_EQ(objc_getClass("TestWidget"), w);
  EXPECT_EQ(NSClassFromString(NSSTR("TestWidget")), w);
  EXPECT_EQ(objc_getClass("NoSuchClass"), nullptr);
  EXPECT_EQ(objc_getClass(nullptr), nullptr);
  Class meta = object_getClass(classObject(w));
  ASSERT_NE(meta, nullptr);
  EXPECT_TRUE(class_isMetaClass(meta));
  EXPECT_FALSE(class_isMetaClass(w));
  // Class methods live on the metaclass, instance methods on the class.
  EXPECT_TRUE(class_respondsToSelector(meta, sel_registerName("kind")));
  EXPECT_FALSE(class_respondsToSelector(w, sel_registerName("kind")));
  EXPECT_EQ((send<"kind", long>(classObject(w))), 7);
  // A subclass inherits both.
  EXPECT_EQ((send<"kind", long>(classObject(fancyClass()))), 7);
  StrongId f = make(fancyClass());
  EXPECT_EQ((send<"answer", long>(f)), 42);
  EXPECT_EQ(object_getClass(f), fancyClass());
}

// A send used with receivers of two classes in turn refills its cache for each, but registers
// its selector once.
TEST(Runtime, ASendServingTwoClassesKeepsItsSelector) {
  StrongId plain = make(widgetClass()), fancy = make(fancyClass());
  auto answer = [](id receiver) { return send<"answer", long>(receiver); };
  EXPECT_EQ(answer(plain), 42);
  uint64_t before = hostkit::selectorRegistrations();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(answer(i % 2 ? fancy.get() : plain.get()), 42);
  EXPECT_EQ(hostkit::selectorRegistrations(), before);
}

TEST(Runtime, SelectorsAreInterned) {
  EXPECT_EQ(sel_registerName("a:b:"), sel_registerName(std::string("a:b:").c_str()));
  EXPECT_STREQ(sel_getName(sel_registerName("a:b:")), "a:b:");
}

TEST(Runtime, InstanceVariablesAreFoundThroughSuperclasses) {
  StrongId obj = make(fancyClass());
  Ivar iv = class_getInstanceVariable(object_getClass(obj), "_child");
  ASSERT_NE(iv, nullptr);
  static_cast<Widget*>(obj.get())->child = NSString::withUTF8("held");
  auto* slot = reinterpret_cast<id*>(reinterpret_cast<char*>(obj.get()) + ivar_getOffset(iv));
  EXPECT_EQ(obj_cast<NSString>(*slot)->utf8(), "held");
  EXPECT_EQ(class_getInstanceVariable(object_getClass(obj), "_missing"), nullptr);
  EXPECT_EQ(class_getInstanceVariable(nullptr, "_child"), nullptr);
}

TEST(Runtime, MessagesToNilAnswerZero) {
  id nothing = nullptr;
  EXPECT_EQ((send<"answer", long>(nothing)), 0);
  EXPECT_FALSE((send<"name", StrongId>(nothing)));
  EXPECT_EQ((send<"fancy", BOOL>(nothing)), NO);
  send<"anything:">(nothing, nothing);  // a command to nil does nothing
}

TEST(Runtime, TypedResultsConvert) {
  StrongId obj = make(widgetClass());
  Ref<NSString> name = send<"name", Ref<NSString>>(obj);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->utf8(), "widget");
}

TEST(RuntimeDeathTest, UnrecognizedSelectorStopsTheProcess) {
  StrongId obj = make(widgetClass());
  EXPECT_DEATH(send<"frobnicate:">(obj, obj.get()), "-\\[TestWidget frobnicate:\\]: unrecognized selector");
  EXPECT_DEATH((send<"nope", long>(classObject(widgetClass()))), "\\+\\[TestWidget nope\\]: unrecognized selector");
}

TEST(RuntimeDeathTest, AMismatchedSendIsCaught) {
  StrongId obj = make(widgetClass());
  EXPECT_DEATH((send<"answer", double>(obj)), "-\\[TestWidget answer\\]: sent as \"d@:\" but the method's type encoding is \"q@:\"");
}

TEST(Runtime, ReferenceCountsFreeObjects) {
  int before = liveWidgets;
  {
    StrongId a = make(widgetClass());
    StrongId b = a;
    EXPECT_EQ(liveWidgets, before + 1);
    a = nullptr;
    EXPECT_EQ(liveWidgets, before + 1);
  }
  EXPECT_EQ(liveWidgets, before);
}

TEST(Runtime, WeakReferencesReadNilOnceTheObjectIsGone) {
  WeakId weak;
  {
    StrongId obj = make(widgetClass());
    weak = WeakId(obj.get());
    EXPECT_EQ(weak.get(), obj.get());
  }
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_FALSE(weak.lock());
}

// ---- hooking ----------------------------------------------------------------------------------

long (*orig_answer)(id, SEL) = nullptr;
long hook_answer(id self, SEL cmd) {
  test::trace().push_back("hook");
  return orig_answer(self, cmd) + 1;
}

TEST(Hooking, ReplacesAndSavesTheOriginal) {
  Class cls = objc_defineClass("HookTarget", NSObjectClass(), nullptr);
  addMethod(cls, "answer", +[](id, SEL) -> long { test::trace().push_back("orig"); return 10; });
  MSHookMessageEx(cls, sel_registerName("answer"), reinterpret_cast<IMP>(hook_answer), reinterpret_cast<IMP*>(&orig_answer));
  StrongId obj = send<"new", StrongId>(classObject(cls));
  EXPECT_EQ((send<"answer", long>(obj)), 11);
  EXPECT_EQ(test::trace(), (std::vector<std::string>{"hook", "orig"}));
}

TEST(Hooking, NilClassAndUnknownSelectorLeaveTheSlotAlone) {
  IMP slot = reinterpret_cast<IMP>(0x1234);
  MSHookMessageEx(nullptr, sel_registerName("answer"), reinterpret_cast<IMP>(hook_answer), &slot);
  EXPECT_EQ(slot, reinterpret_cast<IMP>(0x1234));
  MSHookMessageEx(widgetClass(), sel_registerName("noSuchMethod"), reinterpret_cast<IMP>(hook_answer), &slot);
  EXPECT_EQ(slot, reinterpret_cast<IMP>(0x1234));
  EXPECT_FALSE(class_respondsToSelector(widgetClass(), sel_registerName("noSuchMethod")));
}

TEST(Hooking, AnInheritedSelectorGetsAnOverrideOnTheSubclassOnly) {
  MSHookMessageEx(fancyClass(), sel_registerName("answer"), reinterpret_cast<IMP>(hook_answer),
                  reinterpret_cast<IMP*>(&orig_answer));
  StrongId fancy = make(fancyClass());
  StrongId plain = make(widgetClass());
  EXPECT_EQ((send<"answer", long>(fancy)), 43);
  EXPECT_EQ((send<"answer", long>(plain)), 42);
  EXPECT_EQ(test::trace(), (std::vector<std::string>{"hook"}));
}

TEST(Hooking, AddedMethodsCarryTheirEncoding) {
  Class cls = objc_defineClass("AddTarget", NSObjectClass(), nullptr);
  auto imp = +[](id, SEL, id arg) { test::trace().push_back(arg ? "arg" : "nil"); };
  EXPECT_TRUE(class_addMethod(cls, sel_registerName("take:"), reinterpret_cast<IMP>(imp), "v@:@"));
  EXPECT_FALSE(class_addMethod(cls, sel_registerName("take:"), reinterpret_cast<IMP>(imp), "v@:@"));
  EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(cls, sel_registerName("take:"))), "v@:@");
  StrongId obj = send<"new", StrongId>(classObject(cls));
  send<"take:">(obj, obj.get());
  EXPECT_EQ(test::trace(), (std::vector<std::string>{"arg"}));
}

}  // namespace
