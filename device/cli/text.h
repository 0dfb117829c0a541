// text.h — the hosts' answers as fernloop-device shows them without --json: the one renderer of
// each (answers.h is what they hold).
#pragma once

#include <stdexcept>
#include <string>

#include "answers.h"
#include "cli.h"

namespace cli {

std::string text(const answers::Processes& p);  // a line a job, indented
std::string text(const answers::Menu& m);
std::string text(const answers::Chosen& c);
std::string text(const answers::SpringBoard& s);
std::string text(const answers::SettingsApp& s);

// The answer of a host as data; a failure naming `who` when it is no such answer.
template <class T>
T answerOf(const std::string& json, T (*read)(const json::Value&), const char* who) {
  try {
    return read(answers::parsed(json, who));
  } catch (const std::invalid_argument& e) {
    fail(std::string(who) + " answered no state fernloop-device reads: " + e.what());
  }
}

}  // namespace cli
