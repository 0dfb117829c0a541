// main.cpp — fernloop-arm64e: the finishing steps of an iPhone dylib built from arm64 code.
//
//   fernloop-arm64e slice IN OUT      the arm64e slice of IN (see arm64e.h)
//   fernloop-arm64e fat OUT SLICE...  a fat file of the slices, in that order
//
// On a refused input it prints one line naming the file and the cause, leaves OUT as it was and
// exits 1; a command line it cannot run exits 2 with the usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "arm64e.h"

using namespace fernloop;

namespace {

int usage(const std::string& why) {
  std::cerr << "fernloop-arm64e: " << why << "\n"
            << "usage: fernloop-arm64e slice IN OUT\n"
            << "       fernloop-arm64e fat OUT SLICE...\n";
  return 2;
}

int fail(const std::string& file, const std::string& why) {
  std::cerr << "fernloop-arm64e: " << file << ": " << why << "\n";
  return 1;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Written beside OUT under a temporary name and renamed over it, so that OUT is either the whole
// new file or what it was before.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = std::string("cannot create a file beside it: ") + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0755) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += std::size_t(n);
  }
  if (!ok) error = std::string("cannot write: ") + std::strerror(errno);
  if (close(fd) != 0 && ok) {
    ok = false;
    error = std::string("cannot write: ") + std::strerror(errno);
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::string("cannot rename the new file into place: ") + std::strerror(errno);
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

int sliceCommand(const std::string& in, const std::string& out) {
  std::string error;
  auto bytes = readFile(in, error);
  if (!bytes) return fail(in, error);
  std::vector<std::uint8_t> slice;
  try {
    slice = arm64e::makeSlice({bytes->data(), bytes->size()});
  } catch (const arm64e::Refused& r) {
    return fail(in, r.what());
  }
  if (!writeFile(out, slice, error)) return fail(out, error);
  return 0;
}

int fatCommand(const std::string& out, const std::vector<std::string>& paths) {
  std::vector<std::vector<std::uint8_t>> slices;
  std::string error;
  for (const std::string& p : paths) {
    auto bytes = readFile(p, error);
    if (!bytes) return fail(p, error);
    slices.push_back(std::move(*bytes));
  }
  std::vector<check::Bytes> views(slices.begin(), slices.end());
  std::vector<std::uint8_t> fat;
  try {
    fat = arm64e::makeFat(views);
  } catch (const arm64e::Refused& r) {
    return fail(r.slice >= 0 ? paths[std::size_t(r.slice)] : out, r.what());
  }
  if (!writeFile(out, fat, error)) return fail(out, error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("expected a command");
  std::string command = argv[1];
  if (command == "slice") {
    if (argc != 4) return usage("slice takes IN and OUT");
    return sliceCommand(argv[2], argv[3]);
  }
  if (command == "fat") {
    if (argc < 4) return usage("fat takes OUT and at least one SLICE");
    return fatCommand(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  return usage("unknown command " + command);
}
