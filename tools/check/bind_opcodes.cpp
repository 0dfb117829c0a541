// bind_opcodes.cpp — interpreting classic bind opcodes: a small state machine (ordinal, symbol,
// type, addend, segment and offset) that binds a pointer at each DO_BIND.
#include "bind_opcodes.h"

namespace fernloop::check::bind {
namespace {

constexpr std::uint8_t OPCODE_MASK = 0xf0, IMMEDIATE_MASK = 0x0f;
constexpr std::uint8_t DONE = 0x00, SET_DYLIB_ORDINAL_IMM = 0x10, SET_DYLIB_ORDINAL_ULEB = 0x20,
                       SET_DYLIB_SPECIAL_IMM = 0x30, SET_SYMBOL_TRAILING_FLAGS_IMM = 0x40, SET_TYPE_IMM = 0x50,
                       SET_ADDEND_SLEB = 0x60, SET_SEGMENT_AND_OFFSET_ULEB = 0x70, ADD_ADDR_ULEB = 0x80, DO_BIND = 0x90,
                       DO_BIND_ADD_ADDR_ULEB = 0xa0, DO_BIND_ADD_ADDR_IMM_SCALED = 0xb0,
                       DO_BIND_ULEB_TIMES_SKIPPING_ULEB = 0xc0, THREADED = 0xd0;
constexpr std::uint64_t kPointerSize = 8;

std::int64_t sleb(Bytes b, std::uint64_t& off) {
  std::uint64_t v = 0;
  unsigned shift = 0;
  std::uint8_t byte;
  do {
    byte = u8(b, off++);
    if (shift >= 64) throw Malformed("SLEB128 at " + hex(off) + " does not fit in 64 bits");
    v |= std::uint64_t(byte & 0x7f) << shift;
    shift += 7;
  } while (byte & 0x80);
  if (shift < 64 && (byte & 0x40)) v |= ~std::uint64_t(0) << shift;
  return std::int64_t(v);
}

}  // namespace

const char* streamName(Stream s) {
  switch (s) {
    case Stream::Bind: return "bind";
    case Stream::WeakBind: return "weak bind";
    case Stream::LazyBind: return "lazy bind";
  }
  return "?";
}

std::vector<Record> readBinds(const macho::Image& img, macho::Range range, Stream stream) {
  Bytes ops = sub(img.bytes, range.offset, range.size, streamName(stream));
  std::vector<Record> out;
  Record state;
  state.stream = stream;
  state.type = 1;
  bool haveSegment = false;
  auto bindHere = [&](std::uint64_t at) {
    if (!haveSegment) throw Malformed(std::string(streamName(stream)) + " at " + hex(at) + " before any segment is set");
    if (state.name.empty()) throw Malformed(std::string(streamName(stream)) + " at " + hex(at) + " without a symbol");
    const macho::Segment& seg = img.segments[state.segment];
    if (state.offset > seg.vmsize || seg.vmsize - state.offset < kPointerSize)
      throw Malformed(std::string(streamName(stream)) + " of " + state.name + " at " + seg.name + "+" + hex(state.offset) +
                      " lies outside the segment");
    out.push_back(state);
  };
  for (std::uint64_t p = 0; p < ops.size();) {
    const std::uint64_t at = range.offset + p;
    std::uint8_t byte = u8(ops, p++);
    std::uint8_t imm = byte & IMMEDIATE_MASK;
    switch (byte & OPCODE_MASK) {
      case DONE:
        if (stream != Stream::LazyBind) return out;
        break;
      case SET_DYLIB_ORDINAL_IMM: state.libraryOrdinal = imm; break;
      case SET_DYLIB_ORDINAL_ULEB: {
        std::uint64_t v = uleb(ops, p);
        if (v > 0xffff) throw Malformed("library ordinal " + std::to_string(v) + " at " + hex(at));
        state.libraryOrdinal = int(v);
        break;
      }
      case SET_DYLIB_SPECIAL_IMM: state.libraryOrdinal = imm ? int(std::int8_t(0xf0 | imm)) : 0; break;
      case SET_SYMBOL_TRAILING_FLAGS_IMM: {
        state.flags = imm;
        state.name = std::string(cstring(ops, p, ops.size()));
        p += state.name.size() + 1;
        break;
      }
      case SET_TYPE_IMM: state.type = imm; break;
      case SET_ADDEND_SLEB: state.addend = sleb(ops, p); break;
      case SET_SEGMENT_AND_OFFSET_ULEB:
        if (imm >= img.segments.size())
          throw Malformed(std::string(streamName(stream)) + " names segment " + std::to_string(imm) + " at " + hex(at) +
                          "; the image has " + std::to_string(img.segments.size()));
        state.segment = imm;
        state.offset = uleb(ops, p);
        haveSegment = true;
        break;
      case ADD_ADDR_ULEB: state.offset += uleb(ops, p); break;
      case DO_BIND:
        bindHere(at);
        state.offset += kPointerSize;
        break;
      case DO_BIND_ADD_ADDR_ULEB:
        bindHere(at);
        state.offset += kPointerSize + uleb(ops, p);
        break;
      case DO_BIND_ADD_ADDR_IMM_SCALED:
        bindHere(at);
        state.offset += kPointerSize + std::uint64_t(imm) * kPointerSize;
        break;
      case DO_BIND_ULEB_TIMES_SKIPPING_ULEB: {
        // No segment holds more pointers than its size allows: a larger count is malformed, not
        // a loop to run (a skip that wraps around would keep it inside the segment).
        std::uint64_t count = uleb(ops, p), skip = uleb(ops, p);
        if (haveSegment && count > img.segments[state.segment].vmsize / kPointerSize)
          throw Malformed(std::string(streamName(stream)) + " binds " + std::to_string(count) + " pointers at " + hex(at) +
                          ", more than its segment holds");
        for (std::uint64_t i = 0; i < count; ++i) {
          bindHere(at);
          state.offset += kPointerSize + skip;
        }
        break;
      }
      case THREADED:
        throw Malformed(std::string(streamName(stream)) + " has a threaded bind opcode at " + hex(at) +
                        " (the old arm64e format), not read here");
      default:
        throw Malformed(std::string(streamName(stream)) + " has an unknown opcode " + hex(byte) + " at " + hex(at));
    }
  }
  return out;
}

}  // namespace fernloop::check::bind
