// bus_transport.h — the host runtime's notification centers carried over the device's bus.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "devicekit/bus.h"
#include "host/notify.h"

namespace hostkit {

// Names observed in this process are subscribed on the bus; `watch` sees every notification
// delivered to this process.
std::unique_ptr<NotificationTransport> makeBusTransport(bus::Connection& connection,
                                                       std::function<void(const std::string&)> watch = nullptr);

}  // namespace hostkit
