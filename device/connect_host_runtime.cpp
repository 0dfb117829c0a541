// connect_host_runtime.cpp — a host on the old host runtime: its notification centers on the bus.
#include "common.h"
#include "hostkit/bus_transport.h"
#include "hostkit/controls.h"
#include "sync.h"

namespace device {

bus::Connection& connectHost(const std::string& name) {
  bus::Connection& conn = openBus(name);
  setNotificationTransport(hostkit::makeBusTransport(conn, [](const std::string& n) {
    countDelivered();
    log("received " + n);
  }));
  hostkit::setPostWatcher([](const PostRecord& r) {
    countPosted();
    log("posted " + r.name);
  });
  setRunningTasks([] { return hostkit::unreapedChildren(); });
  return conn;
}

}  // namespace device
