// bind_opcodes.h — the classic bind, weak-bind and lazy-bind opcode streams of LC_DYLD_INFO(_ONLY),
// read as dyld's opcode interpreter reads them. Opcode values as documented for <mach-o/loader.h>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "macho.h"

namespace fernloop::check::bind {

enum class Stream { Bind, WeakBind, LazyBind };
const char* streamName(Stream stream);  // "bind", "weak bind", "lazy bind"

struct Record {
  Stream stream = Stream::Bind;
  std::string name;
  int libraryOrdinal = 0;  // the special ordinals (self 0, main executable -1, flat -2, weak -3) as negatives
  std::uint8_t flags = 0;  // BIND_SYMBOL_FLAGS_*
  std::uint8_t type = 0;   // BIND_TYPE_*: 1 pointer
  std::int64_t addend = 0;
  std::uint32_t segment = 0;
  std::uint64_t offset = 0;  // from the segment's start
};

// Every bind the stream performs, in order. Throws Malformed for an unknown or threaded opcode
// (the old arm64e format), a bind outside its segment, or a stream that runs past its range.
// In the lazy stream, BIND_OPCODE_DONE ends one symbol's entry, not the stream.
std::vector<Record> readBinds(const macho::Image& image, macho::Range range, Stream stream);

}  // namespace fernloop::check::bind
