// bus.cpp — sd-bus client: control interface, notification signals, run-loop integration.
#include "devicekit/bus.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <map>

#include "devicekit/run_loop.h"

namespace bus {

namespace {
constexpr const char* kNotifyPath = "/org/fernloop/Notify";
constexpr const char* kNotifyInterface = "org.fernloop.Notify";

const char* member(Channel c) {
  return c == Channel::Darwin ? "Darwin" : "Distributed";
}

// A match-rule value in single quotes; a quote inside is closed, escaped and reopened.
std::string quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}
}  // namespace

std::string socketPathForRoot(const std::string& root) { return root + "/var/run/fernloop/bus"; }
// Bytes outside the address syntax's few optionally-escaped ones are written %XX, so that any
// root, quotes, backslashes and control characters included, names its own socket.
std::string addressForRoot(const std::string& root) {
  std::string out = "unix:path=";
  for (unsigned char c : socketPathForRoot(root)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("-_/.*", c);
    if (plain && c != 0) {
      out += char(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

Connection::~Connection() {
  for (auto& [key, slot] : matches_) sd_bus_slot_unref(static_cast<sd_bus_slot*>(slot));
  if (source_) RunLoop::main().removeSource(source_);
  if (slot_) sd_bus_slot_unref(static_cast<sd_bus_slot*>(slot_));
  if (bus_) sd_bus_flush_close_unref(bus_);
}

std::unique_ptr<Connection> Connection::open(const std::string& address, std::string* error) {
  sd_bus* b = nullptr;
  int r = sd_bus_new(&b);
  if (r >= 0) r = sd_bus_set_address(b, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(b, 1);
  // What the bus daemon itself is asked (the greeting, who owns a name) and a call without a
  // time of its own wait seconds, not sd-bus's 25: a stopped daemon is reported quickly.
  if (r >= 0) r = sd_bus_set_method_call_timeout(b, kDaemonTimeoutSeconds * 1000000ull);
  if (r >= 0) r = sd_bus_start(b);
  // sd-bus gives a daemon 90 seconds to greet a new connection: a stopped one gets seconds.
  bool late = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kDaemonTimeoutSeconds); r >= 0;) {
    if ((r = sd_bus_is_ready(b)) != 0) break;
    if ((r = sd_bus_process(b, nullptr)) > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now()).count();
    if (r < 0) break;
    if (left <= 0) {
      late = true;
      break;
    }
    r = sd_bus_wait(b, uint64_t(left));
  }
  if (late) {
    if (error) *error = "the device bus at " + address + " did not answer within " + std::to_string(kDaemonTimeoutSeconds) + " seconds";
    sd_bus_unref(b);
    return nullptr;
  }
  if (r < 0) {
    // The daemon refuses a connection past its limits (LimitsExceeded, which sd-bus makes ENOBUFS).
    if (error && r == -ENOBUFS)
      *error = "the device bus at " + address + " takes no more connections: this user's limit of connections is reached";
    else if (error)
      *error = "cannot connect to the device bus at " + address + ": " + std::string(strerror(-r));
    if (b) sd_bus_unref(b);
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(b));
}

bool Connection::requestName(const std::string& name) { return sd_bus_request_name(bus_, name.c_str(), 0) >= 0; }

bool Connection::nameHasOwner(const std::string& name) {
  sd_bus_message* reply = nullptr;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  int owned = 0;
  int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &err, &reply, "s", name.c_str());
  if (r >= 0) sd_bus_message_read(reply, "b", &owned);
  sd_bus_error_free(&err);
  sd_bus_message_unref(reply);
  return r >= 0 && owned;
}

int handleRun(void* m, void* userdata, void*) {
  auto* self = static_cast<Connection*>(userdata);
  auto* msg = static_cast<sd_bus_message*>(m);
  std::vector<std::string> args;
  if (sd_bus_message_enter_container(msg, 'a', "s") >= 0) {
    const char* s;
    while (sd_bus_message_read(msg, "s", &s) > 0) args.emplace_back(s);
    sd_bus_message_exit_container(msg);
  }
  sd_bus_message_ref(msg);
  Connection* conn = self;
  // Requests run from the run loop, outside sd_bus_process, so that they may call out.
  RunLoop::main().perform([conn, msg, args = std::move(args)]() mutable {
    bool replied = false;
    conn->handler_(std::move(args), [conn, msg, replied](int status, const std::string& output) mutable {
      if (replied) return;
      replied = true;
      if (!conn->gone_) {
        // An answer too large for the bus is refused here, said as that, and the host lives on.
        if (output.size() > kMaxReply)
          sd_bus_reply_method_return(msg, "is", 1,
                                     ("the answer is " + std::to_string(output.size() >> 20) + " MiB, past the " +
                                      std::to_string(kMaxReply >> 20) + " MiB the device bus carries")
                                         .c_str());
        else
          sd_bus_reply_method_return(msg, "is", status, output.c_str());
        sd_bus_flush(conn->bus_);
      }
      sd_bus_message_unref(msg);
    });
  });
  return 1;
}

namespace {
int runThunk(sd_bus_message* m, void* userdata, sd_bus_error* e) { return handleRun(m, userdata, e); }
const sd_bus_vtable kControlVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Run", "as", "is", runThunk, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
}  // namespace

bool Connection::serve(Handler handler) {
  handler_ = std::move(handler);
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus_, &slot, kControlPath, kControlInterface, kControlVTable, this);
  slot_ = slot;
  return r >= 0;
}

namespace {
// A Run request of `args` to `peer` in *m; a negative errno when it cannot be made.
int newRun(sd_bus* bus, sd_bus_message** m, const std::string& peer, const std::vector<std::string>& args) {
  int r = sd_bus_message_new_method_call(bus, m, peer.c_str(), kControlPath, kControlInterface, "Run");
  if (r >= 0) r = sd_bus_message_open_container(*m, 'a', "s");
  for (size_t i = 0; r >= 0 && i < args.size(); ++i) r = sd_bus_message_append(*m, "s", args[i].c_str());
  if (r >= 0) r = sd_bus_message_close_container(*m);
  return r;
}
}  // namespace

namespace {
// Why a call failed, in words rather than the bus's own text.
std::string inWords(const sd_bus_error& err, int r, double timeoutSeconds) {
  auto is = [&](const char* name) { return err.name && std::strcmp(err.name, name) == 0; };
  if (is("org.freedesktop.DBus.Error.ServiceUnknown") || is("org.freedesktop.DBus.Error.NameHasNoOwner"))
    return "it is not running";
  // The daemon's answer for a peer that went away with the call unanswered (a respring); sd-bus
  // gives its own time-out the same name.
  if (is("org.freedesktop.DBus.Error.NoReply") && err.message && std::strstr(err.message, "disconnected"))
    return "it ended before it answered";
  if (r == -ETIMEDOUT || is("org.freedesktop.DBus.Error.Timeout") || is("org.freedesktop.DBus.Error.NoReply")) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", timeoutSeconds);
    return std::string("no answer within ") + s + " seconds";
  }
  if (is("org.freedesktop.DBus.Error.LimitsExceeded") || r == -ENOBUFS) return "the device bus carries no more: its limits are reached";
  if (is("org.freedesktop.DBus.Error.Disconnected") || r == -ECONNRESET || r == -ENOTCONN) return "the device bus went away";
  if (is("org.freedesktop.DBus.Error.AccessDenied")) return "the device bus does not let this request through";
  return std::string("the request failed: ") + (err.message ? err.message : strerror(-r));
}
}  // namespace

bool Connection::call(const std::string& peer, const std::vector<std::string>& args, int* status, std::string* output,
                      std::string* error, double timeoutSeconds) {
  sd_bus_message* m = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  int r = newRun(bus_, &m, peer, args);
  if (r >= 0) r = sd_bus_call(bus_, m, uint64_t(timeoutSeconds * 1e6), &err, &reply);
  bool ok = r >= 0;
  if (ok) {
    int st = 0;
    const char* out = "";
    ok = sd_bus_message_read(reply, "is", &st, &out) >= 0;
    if (status) *status = st;
    if (output) *output = out;
  } else if (error) {
    *error = inWords(err, r, timeoutSeconds);
  }
  sd_bus_error_free(&err);
  sd_bus_message_unref(m);
  sd_bus_message_unref(reply);
  if (source_) RunLoop::main().perform([this] { processPending(); });
  return ok;
}

namespace {
struct Awaited {
  Connection::Call* call;
  double timeoutSeconds;
  size_t* left;
};

int onAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* a = static_cast<Awaited*>(userdata);
  Connection::Call& c = *a->call;
  if (const sd_bus_error* err = sd_bus_message_get_error(reply)) {
    c.error = inWords(*err, -sd_bus_message_get_errno(reply), a->timeoutSeconds);
  } else {
    const char* out = "";
    c.ok = sd_bus_message_read(reply, "is", &c.status, &out) >= 0;
    c.output = out;
    if (!c.ok) c.error = "the answer was no control reply";
  }
  --*a->left;
  return 1;
}
}  // namespace

void Connection::callEach(std::vector<Call>& calls, double timeoutSeconds) {
  const sd_bus_error none = SD_BUS_ERROR_NULL;
  std::vector<Awaited> awaited(calls.size());
  std::vector<sd_bus_slot*> slots(calls.size(), nullptr);
  size_t left = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    Call& c = calls[i];
    c = Call(std::move(c.peer), std::move(c.args));
    awaited[i] = {&c, timeoutSeconds, &left};
    sd_bus_message* m = nullptr;
    int r = newRun(bus_, &m, c.peer, c.args);
    if (r >= 0) r = sd_bus_call_async(bus_, &slots[i], m, onAnswer, &awaited[i], uint64_t(timeoutSeconds * 1e6));
    sd_bus_message_unref(m);
    if (r >= 0) ++left;
    else c.error = inWords(none, r, timeoutSeconds);
  }
  // The answers, and sd-bus's own time-outs, come as replies to the calls' slots.
  while (left > 0) {
    int r = sd_bus_process(bus_, nullptr);
    if (r > 0) continue;
    if (r >= 0) r = sd_bus_wait(bus_, UINT64_MAX);
    if (r < 0 && r != -EINTR) {
      for (size_t i = 0; i < calls.size(); ++i)
        if (slots[i] && !calls[i].ok && calls[i].error.empty()) calls[i].error = inWords(none, r, timeoutSeconds);
      break;
    }
  }
  for (sd_bus_slot* s : slots) sd_bus_slot_unref(s);
  if (source_) RunLoop::main().perform([this] { processPending(); });
}

bool Connection::send(const std::string& peer, const std::vector<std::string>& args) {
  sd_bus_message* m = nullptr;
  int r = newRun(bus_, &m, peer, args);
  // No reply expected: the peer's sd-bus drops the answer its handler gives.
  if (r >= 0) r = sd_bus_message_set_expect_reply(m, 0);
  if (r >= 0) r = sd_bus_send(bus_, m, nullptr);
  if (r >= 0) r = sd_bus_flush(bus_);
  sd_bus_message_unref(m);
  if (r < 0) processPending();
  return r >= 0;
}

void Connection::lost() {
  if (gone_) return;
  gone_ = true;
  if (source_) RunLoop::main().removeSource(source_);
  source_ = 0;
  if (onGone_) onGone_();
}

void Connection::processPending() {
  if (gone_) return;
  int r;
  while ((r = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (r < 0) lost();
}

void Connection::attachToRunLoop(std::function<void()> onGone) {
  onGone_ = std::move(onGone);
  source_ = RunLoop::main().addSource(sd_bus_get_fd(bus_), [this] { processPending(); });
  RunLoop::main().perform([this] { processPending(); });
}

// ---- notifications -----------------------------------------------------------------------------

namespace {
struct Subscription {
  Channel channel;
  Connection::Delivery deliver;
};

int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* sub = static_cast<Subscription*>(userdata);
  const char* name = nullptr;
  if (sd_bus_message_read(m, "s", &name) < 0 || !name) return 0;
  // Delivered from the run loop, never inside sd_bus_process; the subscription may be gone by
  // then, so the delivery holds its own copy.
  RunLoop::main().perform([deliver = sub->deliver, channel = sub->channel, n = std::string(name)] { deliver(channel, n); });
  return 0;
}
}  // namespace

bool Connection::subscribe(Channel channel, const std::string& name, Delivery deliver) {
  auto key = std::make_pair(channel, name);
  if (matches_.count(key)) return true;
  std::string rule = "type='signal',interface='" + std::string(kNotifyInterface) + "',member='" + member(channel) +
                     "',path='" + kNotifyPath + "',arg0=" + quoted(name);
  sd_bus_slot* slot = nullptr;
  auto* sub = new Subscription{channel, std::move(deliver)};
  if (sd_bus_add_match(bus_, &slot, rule.c_str(), onSignal, sub) < 0) {
    delete sub;
    return false;
  }
  sd_bus_slot_set_destroy_callback(slot, [](void* p) { delete static_cast<Subscription*>(p); });
  matches_[key] = slot;
  return true;
}

void Connection::unsubscribe(Channel channel, const std::string& name) {
  auto it = matches_.find({channel, name});
  if (it == matches_.end()) return;
  sd_bus_slot_unref(static_cast<sd_bus_slot*>(it->second));
  matches_.erase(it);
}

bool postNotification(Connection& connection, Channel channel, const std::string& name) {
  int r = sd_bus_emit_signal(connection.raw(), kNotifyPath, kNotifyInterface, member(channel), "s", name.c_str());
  if (r >= 0) r = sd_bus_flush(connection.raw());
  if (r < 0) connection.processPending();
  return r >= 0;
}

}  // namespace bus
