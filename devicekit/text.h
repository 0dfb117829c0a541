// text.h — text from a device made safe to print: what a title, a search text or a log line
// holds may not end a line, move the cursor or reorder what a terminal shows.
#pragma once

#include <string>
#include <string_view>

namespace devicekit {

// `s` with every control character written out visibly: "\n", "\r", "\t" by name, the other
// C0 characters and DEL as "\xHH", the C1 characters, line and paragraph separators and the
// bidirectional formatting characters as "\uHHHH", and each byte that is not part of valid
// UTF-8 as "\xHH". Everything else, backslashes included, is kept as it is, so escaping what
// this returned changes nothing.
std::string visible(std::string_view s);

// `s` when it is at most `max` bytes; else its first bytes up to `max` (cut between characters)
// and "… (N bytes in all)": what a host shows of a text may be long, never past what the bus
// carries.
std::string shortened(std::string_view s, size_t max = 64 << 10);

}  // namespace devicekit
