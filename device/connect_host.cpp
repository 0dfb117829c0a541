// connect_host.cpp — a host on GNUstep: the notification centers' transport (FernNotify) over
// the device's bus, the preference library's domains read from and written to the device's files, and NSLog's lines
// into the device log, as a phone's syslog keeps them.
#include <FernNotify.h>
#include <HostInterface.hpp>
#include <StandInControls.h>

#include <cstdlib>
#include <optional>

#include "common.h"
#include "devicekit/sys.h"
#include "identity.h"
#include "objc_values.h"
#include "sync.h"

namespace device {

namespace {

// Carries the notification centers' traffic over the device's bus: subscriptions and posts go out
// through the callbacks here, and what arrives is counted, logged and handed to FLNotifyDeliver.
// The callbacks ignore their context argument and share this one pointer, so connectHost sets it
// before it installs them.
bus::Connection* connection = nullptr;

bus::Channel busChannel(FLNotifyChannel c) {
  return c == FLNotifyChannelDarwin ? bus::Channel::Darwin : bus::Channel::Distributed;
}

void subscribe(void*, FLNotifyChannel channel, const char* name) {
  // Captures the center's own channel value, so a delivery needs no mapping back from
  // bus::Channel.
  connection->subscribe(busChannel(channel), name, [channel](bus::Channel, const std::string& n) {
    countDelivered();
    log("received " + n);
    FLNotifyDeliver(channel, n.c_str());
  });
}

// GNUstep hands over "<date> <process>[<pid>:<thread>] <message>\n"; the device log has its own
// time and process, so the message alone is kept.
void logSystemLine(id message) {
  std::string line = utf8(message);
  if (size_t end = line.find("] "); end != std::string::npos) line.erase(0, end + 2);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  log(line);
}

void unsubscribe(void*, FLNotifyChannel channel, const char* name) { connection->unsubscribe(busChannel(channel), name); }

void post(void*, FLNotifyChannel channel, const char* name) { bus::postNotification(*connection, busChannel(channel), name); }

void watchPost(void*, FLNotifyChannel, const char* name, int, int) {
  countPosted();
  log(std::string("posted ") + name);
}

id answerDomain(id identifier, void*) {
  StrongId d = domainDictionary(sys::deviceRoot(), utf8(identifier));
  return d ? send<"autorelease", id>(d.release()) : nil;
}

// As cfprefsd takes a phone's writes: one key changed under the domain's lock, every other
// writer's keys kept. Cephei refuses a process whose real user is not mobile (getuid) before the
// daemon sees the write.
FLPreferencesWriteOutcome writeDomainKey(id identifier, id key, id value, void*) {
  if (identity::realUser(std::getenv(identity::kVariable)) != identity::kMobile) return FLPreferencesWriteNotMobile;
  std::string name = utf8(identifier), k = utf8(key);
  std::optional<domain::Value> v;
  if (value && !(v = valueOf(value))) {
    log("HBPreferences: " + k + " not written to " + name + ": the value is no property list");
    return FLPreferencesWriteRefused;
  }
  if (!domain::isName(name)) return FLPreferencesWriteRefused;
  auto units = valueOf(key);
  domain::Outcome outcome = domain::update(domain::fileOf(sys::deviceRoot(), name), [&](domain::Value& d) {
    if (v) d.set(units->string, *v);
    else d.remove(units->string);
  });
  if (!outcome) {
    log("HBPreferences: " + k + " not written to " + name + ": " + outcome.why);
    return FLPreferencesWriteRefused;
  }
  log((v ? "HBPreferences set " : "HBPreferences removed ") + k + " in " + name);
  return FLPreferencesWritten;
}

}  // namespace

bus::Connection& connectHost(const std::string& name) {
  connection = &openBus(name);
  FLNotifyTransport transport{nullptr, subscribe, unsubscribe, post};
  FLNotifySetTransport(&transport);
  FLNotifySetPostWatcher(watchPost, nullptr);
  servePreferenceDomains();
  _NSLog_printf_handler = logSystemLine;
  return *connection;
}

void servePreferenceDomains() {
  FLPreferencesSetDomainSource(answerDomain, nullptr);
  FLPreferencesSetDomainWriter(writeDomainKey, nullptr);
}

}  // namespace device
