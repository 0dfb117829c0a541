// sync.h — knowing when a command has finished on the device: each host answers a "sync"
// request once it has handled everything that reached it before, and fernloop-device asks the
// hosts in turn until a whole round finds nothing new.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "devicekit/bus.h"

namespace device {

// ---- in a host -----------------------------------------------------------------------------

// What this host has done that another process can see or cause, counted for sync answers.
void countPosted();
void countDelivered();
// How many programs this host started are still running (none unless a host says).
void setRunningTasks(std::function<size_t()> count);

// `handler` with the sync request answered in front of it; every other request is counted and
// passed on. "sync SECONDS" is answered once the run loop has handled everything that was queued
// before it (bus messages received before it included), every timer due within SECONDS of the
// request has run (background timers aside), no task this host started is still running, and
// `busy` (if any) answers false. The answer is "PID POSTED DELIVERED SERVED".
bus::Connection::Handler answeringSync(bus::Connection::Handler handler, std::function<bool()> busy = nullptr);

// Serves `handler`, with sync in front of it, under `busName`.
void serveHost(bus::Connection& connection, const char* busName, bus::Connection::Handler handler);
// The end of a host's start: tells the supervisor that its job `job` is up, which a sync of the
// supervisor waits for.
void checkIn(bus::Connection& connection, const char* job);

// ---- in fernloop-device --------------------------------------------------------------------

// What one sync answered; a host that did not answer (not running, or gone meanwhile) has pid 0.
struct SyncAnswer {
  long pid = 0, posted = 0, delivered = 0, served = 0;
  bool operator==(const SyncAnswer&) const = default;
};
// Reads an answer; a text that is not one reads as a host that did not answer.
SyncAnswer readSyncAnswer(const std::string& text);

// Timers a command sets for its own steps (the search's 0.2 s focus, a long press) are due
// within this many seconds; one due later is a window the command leaves open (a request that
// waits up to ten seconds for the Settings app to launch), not a step of it.
constexpr double kStepHorizon = 1.0;

// Asks SpringBoard, launchd and the Settings app for a sync, in that order, round after round,
// until two rounds in a row answer the same. Each answer comes after everything its host had
// been sent; what a host sends another (a notification, a launch, a signal) reaches it before
// the request the next host gets, since the bus keeps each sender's order. So a round that
// finds nothing new means that nothing is left under way. Answers whether the device settled
// within `seconds` (a host that stops answering, stopped by SIGSTOP say, does not hold it
// longer).
bool waitUntilSettled(bus::Connection& connection, double seconds = 30);

// Waits until process `pid` (any process, not only a child) has ended, at most `seconds`, on
// its pidfd. Answers whether it has. Where the kernel has no pidfds it does not wait.
bool waitForExit(pid_t pid, double seconds);

}  // namespace device
