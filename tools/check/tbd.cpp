// tbd.cpp — a reader for the YAML subset .tbd files are written in: documents, block mappings and
// sequences, flow sequences of scalars, plain and quoted scalars, comments.
#include "tbd.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bytes.h"

namespace fernloop::check {
namespace {

// Reads .tbd text stubs into the set of symbol names that a library provides for each target.
// loadStubs reads the files, parseTbd cuts the text into documents of comment-free lines, Parser
// builds a Node tree from each, and toStub checks the tree and flattens it into a Stub. Input
// outside the supported YAML subset throws Malformed with the file name, and with the line number
// while lines are still being parsed. A Node owns its children, and a key or item with nothing
// after it is an empty Scalar, which toStub's list reading treats as an empty list.
struct Node {
  enum Kind { Scalar, Sequence, Mapping } kind = Scalar;
  std::string scalar;
  std::vector<std::unique_ptr<Node>> items;                      // Sequence
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> map;  // Mapping, in order

  // Returns nullptr for an absent key and the first entry for a repeated one. The pointer belongs
  // to this node and is good only while the tree lives.
  const Node* get(const std::string& key) const {
    for (const auto& [k, v] : map)
      if (k == key) return v.get();
    return nullptr;
  }
};

// number is the 1-based line in the file, for messages. text and indent are not fixed:
// Parser::block rewrites both when a mapping starts behind a dash.
struct Line {
  int number;
  std::size_t indent;
  std::string text;  // without indentation and comment
};

// Throws without returning, which lets callers such as keyEnd go on without handling the bad
// value.
[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  throw Malformed(file + ":" + std::to_string(line) + ": " + what);
}

// Blanks go from both ends, and a '\r' from the end, so a line with a CRLF ending gives the same
// scalar as one without. Text of nothing but blanks gives "".
std::string trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// A comment starts at '#' at the beginning or after a blank, outside quotes.
std::string stripComment(const std::string& s) {
  // Holds the open quote character, or 0 outside quotes. For a#b # c the first '#' stays, as no
  // blank precedes it, and the result is "a#b " with its trailing blank left for trim.
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
      return s.substr(0, i);
    }
  }
  return s;
}

// Recursive descent over the lines of one document. The methods share pos_, the first line not yet
// consumed, and each leaves it behind what it has read. Parsing uses up the object, so document()
// is meant to be called once.
class Parser {
 public:
  Parser(std::vector<Line> lines, std::string file) : lines_(std::move(lines)), file_(std::move(file)) {}

  std::unique_ptr<Node> document() {
    auto root = std::make_unique<Node>();
    // A document without lines is an empty mapping, which toStub then rejects for its missing
    // tbd-version.
    root->kind = Node::Mapping;
    if (pos_ < lines_.size()) root = block(lines_[pos_].indent);
    // block stops at a line of another indentation. If no enclosing block takes that line, it ends
    // up here, as with a line indented deeper under a key that already has a value.
    if (pos_ < lines_.size()) fail(file_, lines_[pos_].number, "unexpected indentation");
    return root;
  }

 private:
  // The block starting at the current line, whose lines have exactly this indentation.
  // A sequence that is a mapping's value may sit at the key's own indentation; it ends at the
  // first line that is not an item.
  std::unique_ptr<Node> block(std::size_t indent, bool compactSequence = false) {
    // The caller must have made sure that a line is left, since the first one is read at once to
    // decide between sequence and mapping.
    auto node = std::make_unique<Node>();
    bool seq = isDash(lines_[pos_].text);
    node->kind = seq ? Node::Sequence : Node::Mapping;
    while (pos_ < lines_.size() && lines_[pos_].indent == indent) {
      Line& l = lines_[pos_];
      bool dash = isDash(l.text);
      if (dash != seq) {
        // In "key:", "- a", "other: b", all at one indentation, the third line ends the sequence
        // and is left for the enclosing mapping.
        if (compactSequence) break;
        fail(file_, l.number, "sequence and mapping entries mixed");
      }
      if (seq) {
        // "- rest": rest is a scalar or flow sequence, or the first line of a mapping whose
        // other keys line up with it.
        std::size_t column = l.text.find_first_not_of(' ', 1);
        if (column == std::string::npos) {
          ++pos_;
          // After a lone dash, a dash at the same indentation is the next item and not this one's
          // value, hence false.
          node->items.push_back(child(indent, false));
        } else if (!hasKey(l.text.substr(column))) {
          ++pos_;
          node->items.push_back(inlineValue(l.text.substr(column), l.number));
        } else {
          // Rewrites the line in place and leaves pos_ on it, so the nested block reads it as its
          // first key. "- targets: x" at indentation 2 becomes "targets: x" at 4, where the item's
          // other keys line up.
          l.text = l.text.substr(column);
          l.indent = indent + column;
          node->items.push_back(block(l.indent));
        }
      } else {
        std::size_t colon = keyEnd(l);
        std::string key = unquote(trim(l.text.substr(0, colon)), l.number);
        std::string value = trim(l.text.substr(colon + 1));
        // Must come before the value is read: child and inlineValue both expect pos_ on the line
        // after the key.
        ++pos_;
        // A value of "" is not empty here, as its quotes are still in place; only a bare "key:"
        // looks for a block below.
        if (value.empty())
          node->map.emplace_back(key, child(indent, true));
        else
          node->map.emplace_back(key, inlineValue(value, l.number));
      }
    }
    return node;
  }

  // The value of a key or dash with nothing after it: a deeper block, or an empty scalar. A
  // sequence may sit at the key's own indentation ("key:\n- a"), as YAML allows.
  std::unique_ptr<Node> child(std::size_t indent, bool afterKey) {
    // Any deeper indentation will do; the first line of the block sets it for the rest.
    if (pos_ < lines_.size() && lines_[pos_].indent > indent) return block(lines_[pos_].indent);
    if (pos_ < lines_.size() && lines_[pos_].indent == indent && afterKey && isDash(lines_[pos_].text))
      return block(indent, true);
    return std::make_unique<Node>();
  }

  // The blank is required, so a scalar such as "-lfoo" is not taken for an item.
  static bool isDash(const std::string& t) { return t == "-" || t.rfind("- ", 0) == 0; }

  // Where the ':' of "key: value" or "key:" is, outside quotes and flow brackets; npos if none.
  static std::size_t colonOf(const std::string& t) {
    // A colon counts only before a blank or at the end, so "a:b" stays a scalar. An opening
    // bracket outside quotes ends the search, which keeps "[ a: b ]" from being read as a key.
    char quote = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '[' || c == '{') {
        return std::string::npos;
      } else if (c == ':' && (i + 1 == t.size() || t[i + 1] == ' ')) {
        return i;
      }
    }
    return std::string::npos;
  }
  static bool hasKey(const std::string& t) { return colonOf(t) != std::string::npos; }

  std::size_t keyEnd(const Line& l) {
    std::size_t c = colonOf(l.text);
    if (c == std::string::npos) fail(file_, l.number, "expected \"key: value\"");
    return c;
  }

  // A scalar, or a flow sequence "[ a, b ]" that may continue over the following lines.
  std::unique_ptr<Node> inlineValue(std::string value, int number) {
    // value must not be empty, as its first character is read without a test. number stays that of
    // the starting line, also for errors found on a continuation line.
    auto node = std::make_unique<Node>();
    if (value[0] == '{') fail(file_, number, "flow mappings are not supported");
    if (value[0] != '[') {
      node->scalar = unquote(value, number);
      return node;
    }
    node->kind = Node::Sequence;
    // Takes following lines whatever their indentation until the bracket closes: "[ a," and "b ]"
    // join to "[ a, b ]".
    while (!closed(value)) {
      if (pos_ >= lines_.size()) fail(file_, number, "unterminated [ sequence");
      value += " " + lines_[pos_++].text;
    }
    std::string inner = value.substr(1, value.rfind(']') - 1);
    if (trim(value.substr(value.rfind(']') + 1)) != "") fail(file_, number, "text after ]");
    std::string item;
    char quote = 0;
    // Ends the current item. An empty one is accepted only at the end, so "[ ]" has no items and
    // "[ a, ]" has one, while "[ a,, b ]" fails.
    auto flush = [&](bool last) {
      std::string t = trim(item);
      item.clear();
      if (t.empty()) {
        if (!last) fail(file_, number, "empty item in [ sequence");
        return;
      }
      if (t[0] == '[' || t[0] == '{') fail(file_, number, "nested flow collections are not supported");
      auto s = std::make_unique<Node>();
      // The item still has its quotes, which the loop below keeps so that a quoted comma does not
      // split it.
      s->scalar = unquote(t, number);
      node->items.push_back(std::move(s));
    };
    for (char c : inner) {
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ',') {
        flush(false);
        continue;
      }
      item += c;
    }
    // The last item has no comma behind it and is ended here.
    flush(true);
    return node;
  }

  // Scans from the start on each call, so a quote opened on one line still hides a ']' on the
  // next.
  static bool closed(const std::string& v) {
    char quote = 0;
    for (char c : v) {
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ']') {
        return true;
      }
    }
    return false;
  }

  // Plain scalars come back unchanged. Double-quoted ones may not hold a backslash, because
  // escapes are refused and not decoded.
  std::string unquote(const std::string& s, int number) {
    if (s.size() >= 2 && (s[0] == '\'' || s[0] == '"') && s.back() == s[0]) {
      std::string inner = s.substr(1, s.size() - 2);
      if (s[0] == '"' && inner.find('\\') != std::string::npos) fail(file_, number, "escapes in quoted scalars are not supported");
      if (s[0] == '\'') {  // '' is a quote inside single quotes
        std::string out;
        for (std::size_t i = 0; i < inner.size(); ++i) {
          out += inner[i];
          // Skips the second quote of a pair: 'it''s' gives it's.
          if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return out;
      }
      return inner;
    }
    // Also catches a lone quote character, which is too short for the test above.
    if (!s.empty() && (s[0] == '\'' || s[0] == '"')) fail(file_, number, "unterminated quoted scalar");
    return s;
  }

  std::vector<Line> lines_;
  // Moves forward only; block can return to a line it has rewritten because it has not yet stepped
  // past it.
  std::size_t pos_ = 0;
  std::string file_;
};

// An absent key and a key with nothing after it both give an empty list; the caller decides
// whether that is an error. A bare non-empty scalar is refused, not wrapped into a list of one.
std::vector<std::string> scalars(const Node* n, const std::string& file, const std::string& key) {
  std::vector<std::string> out;
  if (!n) return out;
  if (n->kind == Node::Scalar) {
    if (!n->scalar.empty()) throw Malformed(file + ": " + key + " should be a sequence");
    return out;
  }
  if (n->kind != Node::Sequence) throw Malformed(file + ": " + key + " should be a sequence");
  for (const auto& item : n->items) {
    if (item->kind != Node::Scalar) throw Malformed(file + ": " + key + " holds a non-scalar item");
    out.push_back(item->scalar);
  }
  return out;
}

// The version is tested first, so a file in another format is reported as such and not as one with
// missing keys.
Stub toStub(const Node& doc, const std::string& file) {
  if (doc.kind != Node::Mapping) throw Malformed(file + ": a document should be a mapping");
  const Node* version = doc.get("tbd-version");
  // Compared as text after unquoting: 4 and '4' pass, 4.0 does not.
  if (!version || version->kind != Node::Scalar || version->scalar != "4")
    throw Malformed(file + ": tbd-version is " + (version && version->kind == Node::Scalar ? version->scalar : "missing") +
                    ", only 4 is read");
  const Node* name = doc.get("install-name");
  if (!name || name->kind != Node::Scalar || name->scalar.empty()) throw Malformed(file + ": no install-name");
  Stub stub;
  stub.file = file;
  stub.installName = name->scalar;
  std::vector<std::string> docTargets = scalars(doc.get("targets"), file, "targets");
  if (docTargets.empty()) throw Malformed(file + ": no targets");

  // Exported and re-exported symbols are both provided to a client by this install name.
  for (const char* section : {"exports", "reexports"}) {
    const Node* list = doc.get(section);
    // "exports:" with nothing below it counts as absent.
    if (!list || (list->kind == Node::Scalar && list->scalar.empty())) continue;
    if (list->kind != Node::Sequence) throw Malformed(file + ": " + section + " should be a sequence");
    for (const auto& entry : list->items) {
      if (entry->kind != Node::Mapping) throw Malformed(file + ": each " + section + " entry should be a mapping");
      std::vector<std::string> targets = scalars(entry->get("targets"), file, "targets");
      if (targets.empty()) throw Malformed(file + ": an " + std::string(section) + " entry names no targets");
      for (const std::string& t : targets)
        if (std::find(docTargets.begin(), docTargets.end(), t) == docTargets.end())
          throw Malformed(file + ": " + section + " entry target " + t + " is not among the document's targets");
      std::set<std::string> names;
      // The three kinds share one set, so a Stub no longer tells a weak or thread-local symbol
      // from an ordinary one.
      for (const char* key : {"symbols", "weak-symbols", "thread-local-symbols"})
        for (std::string& s : scalars(entry->get(key), file, key)) names.insert(std::move(s));
      // Classes are listed by bare name but linked by two symbols: Foo adds _OBJC_CLASS_$_Foo and
      // _OBJC_METACLASS_$_Foo.
      for (const std::string& c : scalars(entry->get("objc-classes"), file, "objc-classes")) {
        names.insert("_OBJC_CLASS_$_" + c);
        names.insert("_OBJC_METACLASS_$_" + c);
      }
      for (const std::string& c : scalars(entry->get("objc-eh-types"), file, "objc-eh-types"))
        names.insert("_OBJC_EHTYPE_$_" + c);
      for (const std::string& c : scalars(entry->get("objc-ivars"), file, "objc-ivars")) names.insert("_OBJC_IVAR_$_" + c);
      // Adds to what earlier entries gave the target, as one target may occur in several entries
      // and in both sections.
      for (const std::string& t : targets) stub.symbols[t].insert(names.begin(), names.end());
    }
  }
  for (const std::string& t : docTargets) stub.symbols[t];  // a target with no exports still exists
  return stub;
}

}  // namespace

// An unknown target gives false, just like a missing symbol; look in symbols to tell them apart.
bool Stub::exports(const std::string& target, const std::string& symbol) const {
  auto it = symbols.find(target);
  return it != symbols.end() && it->second.count(symbol);
}

std::vector<Stub> parseTbd(std::string_view text, const std::string& file) {
  std::vector<Stub> out;
  std::vector<std::vector<Line>> docs;
  bool open = false;
  std::istringstream in{std::string(text)};
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::size_t first = raw.find_first_not_of(" \t");
    // YAML forbids tabs as indentation, and the indentation count below relies on blanks alone. On
    // a line of only blanks and tabs, first is npos and the whole line is tested.
    if (raw.substr(0, first).find('\t') != std::string::npos) fail(file, number, "tab in indentation");
    // Markers count only at the start of a line. The rest of the line, such as the tag, is not
    // looked at.
    if (raw.rfind("---", 0) == 0) {  // "--- !tapi-tbd" starts a document
      docs.emplace_back();
      open = true;
      continue;
    }
    if (raw.rfind("...", 0) == 0) {
      // After "..." blank lines and comments are still accepted, but content needs a new "---".
      open = false;
      continue;
    }
    std::string text2 = stripComment(raw);
    std::string t = trim(text2);
    if (t.empty()) continue;
    if (!open) fail(file, number, "content outside a document (no --- before it)");
    // docs cannot be empty here, since open becomes true only after a document was added.
    docs.back().push_back({number, text2.find_first_not_of(' '), t});
  }
  if (docs.empty()) throw Malformed(file + ": no YAML document");
  for (auto& lines : docs) {
    Parser p(std::move(lines), file);
    // Each document gives its own Stub, so one file can describe several libraries.
    out.push_back(toStub(*p.document(), file));
  }
  return out;
}

std::vector<Stub> loadStubs(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code overload a path that does not exist gives false instead of throwing. It is
  // then taken as a file and fails below with "cannot read".
  if (fs::is_directory(path, ec)) {
    for (const auto& e : fs::directory_iterator(path, ec))
      if (e.path().extension() == ".tbd") files.push_back(e.path());
    // Directory order is unspecified; sorting gives the stubs the same order on each run.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw Malformed(path + ": no .tbd files");
  } else {
    files.push_back(path);
  }
  std::vector<Stub> out;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) throw Malformed(f.string() + ": cannot read");
    std::stringstream ss;
    ss << in.rdbuf();
    // The text is a temporary that lives through the call, which is enough because the stubs own
    // their strings.
    for (Stub& s : parseTbd(ss.str(), f.string())) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace fernloop::check
