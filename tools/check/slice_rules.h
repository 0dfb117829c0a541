// slice_rules.h — what each slice of the tweak may hold: an arm64e slice made of plain arm64 code
// nothing that arm64e code would authenticate, an arm64 slice no instruction A8-A11 chips lack,
// and a fat file its arm64e slice first.
#pragma once

#include <vector>

#include "macho.h"
#include "report.h"

namespace fernloop::check {

// On an arm64e image (cpusubtype 2 under the capability bits): the checks tlv, cfstring, objc,
// global-blocks, initializers and cxx-runtime. On any other arm64 image: pac-instructions. Other
// CPUs: nothing. Reads the symbol table quietly: an unreadable one is the symbols check's to report.
void checkSliceContents(const macho::Image& image, Report& r);

// The fat check's rule on order: no arm64e slice after a plain arm64 one.
void checkSliceOrder(const std::vector<macho::FatSlice>& slices, Report& r);

}  // namespace fernloop::check
