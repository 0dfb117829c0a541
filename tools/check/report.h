// report.h — what a check found: problems (each one line, named by the check that failed) and notes.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fernloop::check {

struct Problem {
  std::string check;    // short stable name of the check, e.g. "install-name", "cd-page-hash"
  std::string message;  // one line, with the scope (fat slice) in front when there is one
};

class Report {
 public:
  void fail(std::string check, const std::string& message) { problems_.push_back({std::move(check), scope_ + message}); }
  void note(const std::string& message) { notes_.push_back(scope_ + message); }
  // Prefix for every later line, e.g. "[arm64e] " while a slice of a fat file is checked.
  void setScope(std::string scope) { scope_ = std::move(scope); }

  bool ok() const { return problems_.empty(); }
  const std::vector<Problem>& problems() const { return problems_; }
  const std::vector<std::string>& notes() const { return notes_; }
  std::set<std::string> failedChecks() const {
    std::set<std::string> s;
    for (const Problem& p : problems_) s.insert(p.check);
    return s;
  }

  // Notes first, then one "FAIL check: message" line per problem, then a verdict line.
  void print(std::ostream& out, const std::string& subject) const {
    for (const std::string& n : notes_) out << "note: " << n << '\n';
    for (const Problem& p : problems_) out << "FAIL " << p.check << ": " << p.message << '\n';
    if (ok())
      out << "OK " << subject << '\n';
    else
      out << "FAILED " << subject << ": " << problems_.size() << (problems_.size() == 1 ? " problem" : " problems") << '\n';
  }

 private:
  std::vector<Problem> problems_;
  std::vector<std::string> notes_;
  std::string scope_;
};

}  // namespace fernloop::check
