// chained.cpp — reading LC_DYLD_CHAINED_FIXUPS, walking its chains, and the entries' bit layouts.
#include "chained.h"

namespace fernloop::check::chained {
namespace {

constexpr std::uint64_t kHeaderSize = 28;        // dyld_chained_fixups_header
constexpr std::uint64_t kStartsHeaderSize = 22;  // dyld_chained_starts_in_segment up to page_start[]

std::uint64_t field(std::uint64_t raw, unsigned low, unsigned width) { return (raw >> low) & ((std::uint64_t(1) << width) - 1); }

// Puts v into bits [low, low + width) of raw, or throws when it does not fit there.
void put(std::uint64_t& raw, unsigned low, unsigned width, std::uint64_t v, const char* what, std::uint16_t format) {
  if (v >> width)
    throw Malformed(std::string(what) + " " + hex(v) + " does not fit in the " + std::to_string(width) + " bits " +
                    formatName(format) + " has for it");
  raw |= v << low;
}

void mustBeZero(std::uint64_t raw, unsigned low, unsigned width, const char* what, std::uint16_t format) {
  if (field(raw, low, width))
    throw Malformed(formatName(format) + " " + what + " " + hex(raw) + " has bits " + std::to_string(low) + "-" +
                    std::to_string(low + width - 1) + " set, which must be zero");
}

bool arm64e(std::uint16_t format) { return format == PTR_ARM64E || format == PTR_ARM64E_USERLAND24; }
unsigned ordinalBits(std::uint16_t format) { return format == PTR_ARM64E ? 16 : 24; }

std::int64_t signExtend19(std::uint64_t v) { return (v & 0x40000) ? std::int64_t(v | ~std::uint64_t(0x7ffff)) : std::int64_t(v); }

std::string where(const macho::Segment& seg, std::uint64_t offset) { return seg.name + "+" + hex(offset); }

}  // namespace

std::string formatName(std::uint16_t format) {
  switch (format) {
    case PTR_ARM64E: return "DYLD_CHAINED_PTR_ARM64E";
    case PTR_64: return "DYLD_CHAINED_PTR_64";
    case PTR_ARM64E_USERLAND24: return "DYLD_CHAINED_PTR_ARM64E_USERLAND24";
    default: return "pointer format " + std::to_string(format);
  }
}

std::string importsFormatName(std::uint32_t format) {
  switch (format) {
    case IMPORT: return "DYLD_CHAINED_IMPORT";
    case IMPORT_ADDEND: return "DYLD_CHAINED_IMPORT_ADDEND";
    case IMPORT_ADDEND64: return "DYLD_CHAINED_IMPORT_ADDEND64";
    default: return "imports format " + std::to_string(format);
  }
}

unsigned stride(std::uint16_t format) { return format == PTR_64 ? 4 : arm64e(format) ? 8 : 0; }

std::uint32_t maxOrdinal(std::uint16_t format) { return format == PTR_ARM64E ? 0xffff : 0xffffff; }

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Rebase: return "rebase";
    case Kind::Bind: return "bind";
    case Kind::AuthRebase: return "auth rebase";
    case Kind::AuthBind: return "auth bind";
  }
  return "?";
}

Entry decode(std::uint16_t format, std::uint64_t raw) {
  Entry e;
  if (format == PTR_64) {
    // rebase: target 0-35, high8 36-43, reserved 44-50; bind: ordinal 0-23, addend 24-31,
    // reserved 32-50; both: next 51-62, bind 63.
    e.next = std::uint32_t(field(raw, 51, 12));
    if (field(raw, 63, 1)) {
      e.kind = Kind::Bind;
      mustBeZero(raw, 32, 19, "bind", format);
      e.ordinal = std::uint32_t(field(raw, 0, 24));
      e.addend = std::int64_t(field(raw, 24, 8));
    } else {
      mustBeZero(raw, 44, 7, "rebase", format);
      e.target = field(raw, 0, 36);
      e.high8 = std::uint8_t(field(raw, 36, 8));
    }
    return e;
  }
  if (!arm64e(format)) throw Malformed(formatName(format) + " is not a format read here");
  // All four: next 51-61, bind 62, auth 63.
  e.next = std::uint32_t(field(raw, 51, 11));
  bool bind = field(raw, 62, 1), auth = field(raw, 63, 1);
  unsigned ob = ordinalBits(format);
  if (auth) {
    e.diversity = std::uint16_t(field(raw, 32, 16));
    e.addrDiv = field(raw, 48, 1);
    e.key = std::uint8_t(field(raw, 49, 2));
    if (bind) {
      e.kind = Kind::AuthBind;
      mustBeZero(raw, ob, 32 - ob, "auth bind", format);
      e.ordinal = std::uint32_t(field(raw, 0, ob));
    } else {
      e.kind = Kind::AuthRebase;
      e.target = field(raw, 0, 32);
    }
  } else if (bind) {
    e.kind = Kind::Bind;
    mustBeZero(raw, ob, 32 - ob, "bind", format);
    e.ordinal = std::uint32_t(field(raw, 0, ob));
    e.addend = signExtend19(field(raw, 32, 19));
  } else {
    e.target = field(raw, 0, 43);
    e.high8 = std::uint8_t(field(raw, 43, 8));
  }
  return e;
}

std::uint64_t encode(std::uint16_t format, const Entry& e) {
  if (format != PTR_64 && !arm64e(format)) throw Malformed(formatName(format) + " is not a format encoded here");
  bool auth = e.kind == Kind::AuthRebase || e.kind == Kind::AuthBind;
  bool bind = e.kind == Kind::Bind || e.kind == Kind::AuthBind;
  // A field the kind does not have is a caller's mistake, not something to drop silently.
  if ((bind && (e.target || e.high8)) || (!bind && (e.ordinal || e.addend)) ||
      (!auth && (e.diversity || e.addrDiv || e.key)) || (auth && (e.high8 || e.addend)))
    throw Malformed(std::string("a ") + kindName(e.kind) + " entry with fields of another kind set");
  std::uint64_t raw = 0;
  if (format == PTR_64) {
    if (auth) throw Malformed(std::string(kindName(e.kind)) + " entries do not exist in " + formatName(format));
    put(raw, 51, 12, e.next, "next", format);
    if (bind) {
      put(raw, 0, 24, e.ordinal, "ordinal", format);
      if (e.addend < 0) throw Malformed("addend " + std::to_string(e.addend) + " is negative; " + formatName(format) + " holds 0..255");
      put(raw, 24, 8, std::uint64_t(e.addend), "addend", format);
      raw |= std::uint64_t(1) << 63;
    } else {
      put(raw, 0, 36, e.target, "target", format);
      raw |= std::uint64_t(e.high8) << 36;
    }
    return raw;
  }
  put(raw, 51, 11, e.next, "next", format);
  unsigned ob = ordinalBits(format);
  if (auth) {
    raw |= std::uint64_t(e.diversity) << 32;
    put(raw, 48, 1, e.addrDiv, "addrDiv", format);
    put(raw, 49, 2, e.key, "key", format);
    if (bind)
      put(raw, 0, ob, e.ordinal, "ordinal", format);
    else
      put(raw, 0, 32, e.target, "auth rebase target", format);
    raw |= std::uint64_t(1) << 63;
  } else if (bind) {
    put(raw, 0, ob, e.ordinal, "ordinal", format);
    if (e.addend < -0x40000 || e.addend > 0x3ffff)
      throw Malformed("addend " + std::to_string(e.addend) + " does not fit in the signed 19 bits " + formatName(format) +
                      " has for it");
    raw |= (std::uint64_t(e.addend) & 0x7ffff) << 32;
  } else {
    put(raw, 0, 43, e.target, "target", format);
    raw |= std::uint64_t(e.high8) << 43;
  }
  if (bind) raw |= std::uint64_t(1) << 62;
  return raw;
}

std::uint64_t imageBase(const macho::Image& img) {
  const macho::Segment* text = img.segment("__TEXT");
  if (!text) throw Malformed("no __TEXT segment, from which chained fixups count their offsets");
  return text->vmaddr;
}

Fixups readFixups(const macho::Image& img) {
  if (img.chainedFixups.empty()) throw Malformed("no LC_DYLD_CHAINED_FIXUPS");
  if (img.chainedFixups.size() > 1) throw Malformed(std::to_string(img.chainedFixups.size()) + " LC_DYLD_CHAINED_FIXUPS commands");
  Fixups f;
  f.range = img.chainedFixups.front();
  Bytes data = sub(img.bytes, f.range.offset, f.range.size, "chained fixups");
  auto at = [&](std::uint64_t off) { return hex(f.range.offset + off); };
  if (data.size() < kHeaderSize) throw Malformed("chained fixups of " + std::to_string(data.size()) + " bytes have no room for their header");
  f.version = le32(data, 0);
  f.startsOffset = le32(data, 4);
  f.importsOffset = le32(data, 8);
  f.symbolsOffset = le32(data, 12);
  std::uint32_t importsCount = le32(data, 16);
  f.importsFormat = le32(data, 20);
  f.symbolsFormat = le32(data, 24);
  if (f.version != 0) throw Malformed("chained fixups version " + std::to_string(f.version) + ", not 0");
  if (f.startsOffset >= data.size() || f.importsOffset > data.size() || f.symbolsOffset > data.size())
    throw Malformed("chained fixups header offsets (starts " + std::to_string(f.startsOffset) + ", imports " +
                    std::to_string(f.importsOffset) + ", symbols " + std::to_string(f.symbolsOffset) + ") lie outside its " +
                    std::to_string(data.size()) + " bytes");
  std::uint64_t importSize = f.importsFormat == IMPORT ? 4 : f.importsFormat == IMPORT_ADDEND ? 8 : f.importsFormat == IMPORT_ADDEND64 ? 16 : 0;
  if (!importSize) throw Malformed("unknown imports format " + std::to_string(f.importsFormat));
  if (std::uint64_t(f.importsOffset) + importSize * importsCount > f.symbolsOffset)
    throw Malformed(std::to_string(importsCount) + " imports at " + at(f.importsOffset) + " overlap the symbols at " + at(f.symbolsOffset));
  if (f.symbolsFormat != 0) throw Malformed("compressed symbol names (symbols format " + std::to_string(f.symbolsFormat) + ")");

  // dyld_chained_starts_in_image: a count, then an offset per segment (0: no fixups there).
  f.segmentCount = le32(data, f.startsOffset);
  if (f.segmentCount != img.segments.size())
    throw Malformed("chained starts name " + std::to_string(f.segmentCount) + " segments, the image has " +
                    std::to_string(img.segments.size()));
  Bytes starts = sub(data, 0, f.importsOffset, "chained starts");  // they end where the imports begin
  for (std::uint32_t i = 0; i < f.segmentCount; ++i) {
    std::uint32_t segInfo = le32(starts, f.startsOffset + 4 + 4 * std::uint64_t(i));
    if (!segInfo) continue;
    const macho::Segment& seg = img.segments[i];
    std::uint64_t o = std::uint64_t(f.startsOffset) + segInfo;
    SegmentStarts s;
    s.segment = i;
    s.fileOffset = f.range.offset + o;
    s.size = le32(starts, o);
    if (s.size < kStartsHeaderSize || !fits(starts, o, s.size))
      throw Malformed("chained starts of " + seg.name + " at " + at(o) + " (" + std::to_string(s.size) +
                      " bytes) overrun the imports or their own header");
    s.pageSize = le16(starts, o + 4);
    s.pointerFormat = le16(starts, o + STARTS_POINTER_FORMAT);
    s.segmentOffset = le64(starts, o + 8);
    s.maxValidPointer = le32(starts, o + 16);
    std::uint16_t pageCount = le16(starts, o + 20);
    if (kStartsHeaderSize + 2 * std::uint64_t(pageCount) > s.size)
      throw Malformed("chained starts of " + seg.name + " list " + std::to_string(pageCount) + " pages in " +
                      std::to_string(s.size) + " bytes");
    if (s.pageSize != 0x1000 && s.pageSize != 0x4000)
      throw Malformed("chained starts of " + seg.name + " have page size " + hex(s.pageSize) + ", not 4 or 16 KiB");
    if (!stride(s.pointerFormat))
      throw Malformed("chained starts of " + seg.name + " at " + at(o) + " have " + formatName(s.pointerFormat) +
                      ", none of DYLD_CHAINED_PTR_64, _ARM64E, _ARM64E_USERLAND24");
    if (!f.starts.empty() && f.starts.front().pointerFormat != s.pointerFormat)
      throw Malformed("segments in different pointer formats: " + img.segments[f.starts.front().segment].name + " " +
                      formatName(f.starts.front().pointerFormat) + ", " + seg.name + " " + formatName(s.pointerFormat));
    for (std::uint16_t p = 0; p < pageCount; ++p) {
      std::uint16_t start = le16(starts, o + kStartsHeaderSize + 2 * std::uint64_t(p));
      if (start != START_NONE && (start & START_MULTI))
        throw Malformed("page " + std::to_string(p) + " of " + seg.name + " has multiple chain starts (" + hex(start) +
                        "), which only 32-bit formats use");
      if (start != START_NONE && start >= s.pageSize)
        throw Malformed("page " + std::to_string(p) + " of " + seg.name + " starts its chain at " + hex(start) +
                        ", past its " + hex(s.pageSize) + " bytes");
      s.pageStarts.push_back(start);
    }
    f.starts.push_back(std::move(s));
  }
  if (!f.starts.empty() && importsCount && importsCount >= maxOrdinal(f.starts.front().pointerFormat))
    throw Malformed(std::to_string(importsCount) + " imports are more than " + formatName(f.starts.front().pointerFormat) +
                    "'s ordinals reach");

  // The imports, each naming a string of the symbol pool, which runs to the payload's end.
  Bytes pool = data.subspan(f.symbolsOffset);
  for (std::uint32_t i = 0; i < importsCount; ++i) {
    std::uint64_t o = f.importsOffset + importSize * i;
    Import imp;
    if (f.importsFormat == IMPORT_ADDEND64) {
      std::uint64_t v = le64(data, o);
      std::uint16_t ord = std::uint16_t(field(v, 0, 16));
      imp.libraryOrdinal = ord > 0xfff0 ? int(std::int16_t(ord)) : int(ord);
      imp.weak = field(v, 16, 1);
      imp.nameOffset = std::uint32_t(field(v, 32, 32));
      imp.addend = std::int64_t(le64(data, o + 8));
    } else {
      std::uint32_t v = le32(data, o);
      std::uint8_t ord = std::uint8_t(v & 0xff);
      imp.libraryOrdinal = ord > 0xf0 ? int(std::int8_t(ord)) : int(ord);
      imp.weak = (v >> 8) & 1;
      imp.nameOffset = v >> 9;
      if (f.importsFormat == IMPORT_ADDEND) imp.addend = std::int32_t(le32(data, o + 4));
    }
    try {
      imp.name = std::string(cstring(pool, imp.nameOffset, pool.size()));
    } catch (const Malformed&) {
      imp.nameInPool = false;
    }
    f.imports.push_back(std::move(imp));
  }
  return f;
}

std::vector<Fixup> walkChains(const macho::Image& img, const Fixups& f) {
  std::vector<Fixup> out;
  walkChains(img, f, [&](const Fixup& x) { out.push_back(x); });
  return out;
}

void walkChains(const macho::Image& img, const Fixups& f, const std::function<void(const Fixup&)>& visit) {
  std::uint64_t base = imageBase(img);
  for (const SegmentStarts& s : f.starts) {
    const macho::Segment& seg = img.segments[s.segment];
    if (s.segmentOffset != seg.vmaddr - base)
      throw Malformed("chained starts of " + seg.name + " give segment offset " + hex(s.segmentOffset) +
                      ", the segment lies at " + hex(seg.vmaddr - base));
    const unsigned step = stride(s.pointerFormat);
    for (std::size_t p = 0; p < s.pageStarts.size(); ++p) {
      if (s.pageStarts[p] == START_NONE) continue;
      const std::uint64_t pageStart = p * std::uint64_t(s.pageSize), pageEnd = pageStart + s.pageSize;
      for (std::uint64_t off = pageStart + s.pageStarts[p];;) {
        // dyld applies a chain within its page; an entry must also have file bytes to hold it.
        if (off + 8 > pageEnd)
          throw Malformed("chain of page " + std::to_string(p) + " of " + seg.name + " runs to " + where(seg, off) +
                          ", past the page's end");
        if (off + 8 > seg.filesize)
          throw Malformed("chain entry at " + where(seg, off) + " lies outside the segment's " + hex(seg.filesize) +
                          " bytes in the file");
        Fixup x;
        x.segment = s.segment;
        x.fileOffset = seg.fileoff + off;
        x.vmOffset = s.segmentOffset + off;
        x.format = s.pointerFormat;
        x.raw = le64(img.bytes, x.fileOffset);
        try {
          x.entry = decode(s.pointerFormat, x.raw);
        } catch (const Malformed& m) {
          throw Malformed("chain entry at " + where(seg, off) + " (file offset " + hex(x.fileOffset) + "): " + m.what());
        }
        visit(x);
        if (!x.entry.next) break;
        off += std::uint64_t(x.entry.next) * step;
      }
    }
  }
}

}  // namespace fernloop::check::chained
