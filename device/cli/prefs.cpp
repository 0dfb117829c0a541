// prefs.cpp — FernLoop's domain from the command: changed as the settings pane changes it
// (through the one domain module, then the reload notification) and shown with every type as it
// is, in text or JSON.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "cli.h"
#include "devicekit/domain.h"
#include "devicekit/json.h"
#include "devicekit/text.h"
#include "devicekit/unicode.h"

namespace cli {

namespace {

// The domain file of the device, which every change goes through.
domain::File domainOf(const device::Layout& l) { return {l.root, l.domainFile().substr(l.root.size() + 1)}; }

// Why nothing was changed, with the file's name: a file that cannot be read, or holds something
// other than a dictionary, is never written over, since that would lose its items.
[[noreturn]] void refuse(const device::Layout& l, const domain::Outcome& o) {
  const std::string file = l.domainFile();
  switch (o.status) {
    case domain::Status::Unreadable: fail("cannot read the settings in " + file + ": " + o.why + "; nothing was changed");
    case domain::Status::NoDictionary:
      fail("the settings in " + file + " are not a property list dictionary; nothing was changed (move the file aside to "
           "start from the defaults)");
    case domain::Status::TooLarge: fail("cannot write the settings in " + file + ": " + o.why + "; nothing was changed");
    default: fail(o.why + "; nothing was changed");
  }
}

std::string decimal(__int128 n) {
  unsigned __int128 u = n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(u % 10)));
    u /= 10;
  } while (u);
  return (n < 0 ? "-" : "") + digits;
}

// A real in the fewest digits that read back the same, with a point when it has no other mark of
// a real; "" for infinities and NaN.
std::string realText(double d) {
  if (!std::isfinite(d)) return "";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string t(buf, r.ptr);
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  return t;
}

std::string realShown(double d) {
  if (std::isnan(d)) return "nan";
  return std::isinf(d) ? (d < 0 ? "-inf" : "inf") : realText(d);
}

// A date as UTC in ISO 8601, its fraction of a second as precise as the double holds it; a date
// past any calendar (beyond 10^16 seconds, infinite or NaN) as its seconds since 2001.
std::string dateText(double s) {
  if (!std::isfinite(s) || std::fabs(s) >= 1e16) return "(" + realShown(s) + " seconds since 2001)";
  double whole = std::floor(s), fraction = s - whole;
  int64_t t = int64_t(whole) + 978307200;  // 2001-01-01 in the Unix epoch
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400), secs = t - days * 86400;
  // Days to a civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil inverse.
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153, day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", year < 0 ? "-" : "",
                static_cast<long long>(year < 0 ? -year : year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  std::string out = buf;
  if (fraction > 0) {
    auto r = std::to_chars(buf, buf + sizeof buf, fraction, std::chars_format::fixed);
    out += std::string(buf, r.ptr).substr(1);  // "0.25" -> ".25"
  }
  return out + "Z";
}

std::string hexText(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "<";
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out + ">";
}

// UTF-16 text written out visibly: control characters as devicekit::visible writes them, and
// each lone surrogate as "\uDXXX".
std::string visibleText(std::u16string_view u) {
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    bool high = unicode::isHighSurrogate(u[i]), low = unicode::isLowSurrogate(u[i]);
    if (high && i + 1 < u.size() && unicode::isLowSurrogate(u[i + 1])) {
      ++i;
      continue;
    }
    if (!high && !low) continue;
    out += devicekit::visible(unicode::utf8(u.substr(run, i - run)));
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u[i]));
    out += buf;
    run = i + 1;
  }
  return out + devicekit::visible(unicode::utf8(u.substr(run)));
}

std::string describeValue(const domain::Value& v) {
  using T = domain::Value::Type;
  switch (v.type) {
    case T::String: return "\"" + visibleText(v.string) + "\"";
    case T::Boolean: return v.boolean ? "yes" : "no";
    case T::Integer: return decimal(v.integer);
    case T::Real: return realShown(v.real);
    case T::Date: return dateText(v.real);
    case T::Data: return hexText(v.data);
    case T::Array: {
      std::string out = "(";
      for (size_t i = 0; i < v.elements.size(); ++i) out += (i ? ", " : "") + describeValue(v.elements[i]);
      return out + ")";
    }
    case T::Dictionary: {
      std::string out = "{";
      for (auto& m : v.members) out += visibleText(m.key) + " = " + describeValue(m.value) + "; ";
      return out + "}";
    }
  }
  return "";
}

// A property list value as JSON: integers of every width exactly, reals with their point, and
// what JSON has no form for as an object of one member, {"date": ISO 8601} or {"data": base64};
// infinities and NaN are null.
void writeValue(json::Writer& w, const domain::Value& v) {
  using T = domain::Value::Type;
  switch (v.type) {
    case T::String: w.value(unicode::utf8(v.string)); break;
    case T::Boolean: w.value(v.boolean); break;
    case T::Integer: w.fragment(decimal(v.integer)); break;
    case T::Real:
      if (std::string t = realText(v.real); !t.empty()) w.fragment(t);
      else w.null();
      break;
    case T::Date: w.beginObject().key("date").value(dateText(v.real)).endObject(); break;
    case T::Data: w.beginObject().key("data").value(propertylist::base64(v.data)).endObject(); break;
    case T::Array:
      w.beginArray();
      for (auto& item : v.elements) writeValue(w, item);
      w.endArray();
      break;
    case T::Dictionary:
      w.beginObject();
      for (auto& m : v.members) writeValue(w.key(unicode::utf8(m.key)), m.value);
      w.endObject();
      break;
  }
}

}  // namespace

std::string prefsCommand(Invocation& in) {
  const device::Layout& l = in.l;
  const auto& a = in.a;
  requireDevice(l);
  std::string sub = a.size() > 1 ? a[1] : "show";
  std::function<void(domain::Value&)> change;
  if (sub == "set" && a.size() == 4) {
    change = [&](domain::Value& d) { d.set(unicode::utf16(a[2]), domain::Value::ofUtf8(a[3])); };
  } else if (sub == "set-bool" && a.size() == 4 && (a[3] == "yes" || a[3] == "no")) {
    change = [&](domain::Value& d) { d.set(unicode::utf16(a[2]), domain::Value::ofBoolean(a[3] == "yes")); };
  } else if (sub == "unset" && a.size() == 3) {
    change = [&](domain::Value& d) { d.remove(unicode::utf16(a[2])); };
  } else if (sub == "show") {
    domain::Value d;
    if (auto r = domain::load(domainOf(l), d); !r) refuse(l, r);
    if (in.o.json) {
      json::Writer w;
      writeValue(w, d);
      return w.str() + "\n";
    }
    std::string out;
    for (auto& m : d.members) out += "  " + visibleText(m.key) + " = " + describeValue(m.value) + "\n";
    return out.empty() ? "  (nothing set)\n" : out;
  } else {
    fail("usage: prefs set KEY VALUE | prefs set-bool KEY yes|no | prefs unset KEY | prefs show");
  }
  if (auto r = domain::update(domainOf(l), change); !r) refuse(l, r);
  // As the settings pane does: the file first, then the reload notification.
  announceDomainChange(l, sub == "unset" ? a[2] + " is unset" : a[2] + " is set");
  return "";
}

}  // namespace cli
