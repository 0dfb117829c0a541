// bus_transport.cpp — the host runtime's notification transport over the bus.
#include "hostkit/bus_transport.h"

namespace hostkit {

namespace {

// Carries the runtime's notification interface over a bus connection: subscribe, unsubscribe and
// post translate the channel and forward the call. An arriving notification reaches the optional
// watcher first, then the deliver callback, with the channel it was subscribed under. The
// connection is held by reference, so it must outlive the transport.
bus::Channel busChannel(NotificationTransport::Channel c) {
  return c == NotificationTransport::Channel::Darwin ? bus::Channel::Darwin : bus::Channel::Distributed;
}

class BusTransport : public NotificationTransport {
 public:
  BusTransport(bus::Connection& c, std::function<void(const std::string&)> watch)
      : conn_(c), watch_(std::move(watch)) {}
  void subscribe(Channel channel, const std::string& name) override {
    // The lambda captures this, so the transport must still exist whenever the connection runs the
    // callback.
    conn_.subscribe(busChannel(channel), name, [this, channel](bus::Channel, const std::string& n) {
      if (watch_) watch_(n);
      if (deliver) deliver(channel, n);
    });
  }
  void unsubscribe(Channel channel, const std::string& name) override { conn_.unsubscribe(busChannel(channel), name); }
  void post(Channel channel, const std::string& name) override { bus::postNotification(conn_, busChannel(channel), name); }

 private:
  bus::Connection& conn_;
  std::function<void(const std::string&)> watch_;
};

}  // namespace

std::unique_ptr<NotificationTransport> makeBusTransport(bus::Connection& connection,
                                                       std::function<void(const std::string&)> watch) {
  return std::make_unique<BusTransport>(connection, std::move(watch));
}

}  // namespace hostkit
