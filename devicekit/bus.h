// bus.h — the device's system-wide bus: a private dbus-daemon reached with sd-bus. It carries
// the notification centers between processes and each host's small control interface.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <map>

#include "devicekit/export.h"

struct sd_bus;

namespace bus {

// unix:path=<root>/var/run/fernloop/bus, the path %XX-escaped as the address syntax has it.
DK_API std::string addressForRoot(const std::string& root);
DK_API std::string socketPathForRoot(const std::string& root);

// Every host answers Run(as args) -> (i status, s output) at this path and interface, under a
// well-known name of its own (org.fernloop.SpringBoard, org.fernloop.Preferences,
// org.fernloop.launchd).
constexpr const char* kControlPath = "/org/fernloop/Control";
constexpr const char* kControlInterface = "org.fernloop.Control";
// How long the bus daemon has to answer what it is asked itself.
constexpr unsigned kDaemonTimeoutSeconds = 5;
// The largest answer a peer sends: well under what the bus daemon carries (a message past its
// limit ends the sender's connection, and with it the host).
constexpr size_t kMaxReply = 8 << 20;

// The two notification centers whose names travel between processes.
enum class Channel { Darwin, Distributed };

class DK_API Connection {
 public:
  ~Connection();
  // Connects to the bus at `address`; nullptr with `error` set when it cannot.
  static std::unique_ptr<Connection> open(const std::string& address, std::string* error);
  sd_bus* raw() const { return bus_; }

  bool requestName(const std::string& name);
  bool nameHasOwner(const std::string& name);

  // Completes a control request; may be called later, from the run loop.
  using Reply = std::function<void(int status, const std::string& output)>;
  using Handler = std::function<void(std::vector<std::string> args, Reply reply)>;
  // Serves Run on the control path. Requests reach `handler` from the run loop.
  bool serve(Handler handler);

  // Calls Run on `peer` and waits for the answer; false with `error` set when the call fails.
  bool call(const std::string& peer, const std::vector<std::string>& args, int* status, std::string* output,
            std::string* error, double timeoutSeconds = 30);
  // One request of callEach, and what came of it as call() says it.
  struct Call {
    Call(std::string to, std::vector<std::string> request) : peer(std::move(to)), args(std::move(request)) {}
    std::string peer;
    std::vector<std::string> args;
    bool ok = false;
    int status = 0;
    std::string output, error;
  };
  // Calls Run on each peer at once and waits for all the answers, each within `timeoutSeconds`:
  // call() for each, in the time of the slowest rather than of them all. Whatever else reaches
  // the connection meanwhile is handled as processPending() handles it.
  void callEach(std::vector<Call>& calls, double timeoutSeconds = 30);
  // Sends Run to `peer` and waits for no answer: the peer's reply is never sent. Answers whether
  // the bus took the request; one to a name nobody owns is dropped by the bus daemon. A peer
  // receives what one sender sends in the order it was sent, calls and sends alike.
  bool send(const std::string& peer, const std::vector<std::string>& args);

  // Calls `deliver` from the run loop for each notification of `name` on `channel` posted on the
  // bus (by any process, this one included), until unsubscribe(). A match rule on the name
  // keeps the bus from waking this process for names it does not observe. Subscribing to a name
  // twice keeps the first subscription.
  using Delivery = std::function<void(Channel channel, const std::string& name)>;
  bool subscribe(Channel channel, const std::string& name, Delivery deliver);
  void unsubscribe(Channel channel, const std::string& name);

  // Processes bus traffic from the main run loop; `onGone` runs once if the bus goes away.
  void attachToRunLoop(std::function<void()> onGone);
  // Handles whatever is already queued (after a blocking call, say).
  void processPending();

 private:
  explicit Connection(sd_bus* b) : bus_(b) {}
  sd_bus* bus_ = nullptr;
  void* slot_ = nullptr;
  Handler handler_;
  std::function<void()> onGone_;
  uint64_t source_ = 0;
  bool gone_ = false;
  std::map<std::pair<Channel, std::string>, void*> matches_;
  friend int handleRun(void*, void*, void*);
  void lost();
};

// Posts a name-only notification: a signal carrying the name as its first argument.
DK_API bool postNotification(Connection& connection, Channel channel, const std::string& name);

}  // namespace bus
