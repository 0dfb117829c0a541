// pane.h — PreferenceLoader entries in the device's Settings app: a row on the root page for each
// entry file of the device's pane folder, the page it opens built from the entry's specifiers,
// each control showing the value of its domain, and the user's changes written back and
// announced as the Settings app does it. Pages and rows are the Preferences stand-in's
// PSListController and PSSpecifier objects.
#pragma once

#include <runtime.h>

#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "devicekit/bus.h"
#include "answers.h"

namespace pane {

// Reads every "*.plist" of the pane folder of `device`, in the order of their file names, and
// adds a row to the end of `rootList` for each that holds an entry: the file name without its
// extension is the row's identifier, the entry's label its name. What a file holds that cannot
// be shown (a file that is no property list, specifiers of unknown cells, which are shown as
// plain rows) costs one log line for that file; a folder without entries costs one line too.
// Nothing is written. Called once, before any page opens.
void load(const device::Layout& device, id rootList);

// A new page (a PSListController) for the row of `specifier` when that row is an entry's; nil
// for any other row.
StrongId pageFor(id specifier);
// Whether `list` is the page of an entry (whose rows open no page).
bool isPage(id list);
// The device path of the icon of a root-page row that is an entry's, "" for none (the icon file
// the entry names in its bundle folder).
std::string iconOf(id specifier);

// The controls of `list` with their values, read from their domains now; nothing for a list that
// is no entry's page.
std::optional<answers::Pane> stateOf(id list);

// The user's gestures on an entry's page `list`: "flip ROW" (a switch), "fill ROW TEXT" (a text
// field's text replaced by TEXT as it is), "clear ROW" (a text field emptied), and "tap-row ROW",
// which opens nothing there. A change sets that one key in the domain file, writes the whole
// dictionary (a binary property list, its other keys in the order the file had them, the key
// set last) through a temporary file and a rename, then posts the control's notification; a
// domain file that is no readable dictionary is left as it is and the change refused. A gesture
// on a page that has no such control is refused. Answers false, without replying, when `args`
// is none of these, or a "tap-row" on a list that is no entry's page.
bool handle(id list, const std::vector<std::string>& args, const bus::Connection::Reply& reply);

}  // namespace pane
