// json.cpp — string quoting and numbers for the JSON writer.
#include "hostkit/json.h"

#include <cmath>
#include <cstdio>

namespace json {

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

Writer& Writer::value(double d) {
  char buf[32];
  // Whole numbers below 1e15 print in full: 1234567 stays 1234567, where %g would give
  // 1.23457e+06.
  if (std::floor(d) == d && std::fabs(d) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%g", d);
  return raw(buf);
}

}  // namespace json
