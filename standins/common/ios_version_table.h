/* ios_version_table.h — the rows of ios_versions.def as the registration of ios_versions.m reads
   them, and the comparison of versions. Internal to the two: the questions others ask are in
   ios_versions.h. */
#pragma once

#include <stddef.h>

#include "ios_versions.h"

typedef struct {
  const char *name, *compiledAs, *from, *until;
} FLIOSClassRow;
typedef struct {
  const char *cls;
  char side;
  const char *selector, *from, *until;
} FLIOSSelectorRow;

#define FL_IOS_TABLE_INTERNAL __attribute__((visibility("hidden")))
FL_IOS_TABLE_INTERNAL extern const FLIOSClassRow kFLIOSClasses[];
FL_IOS_TABLE_INTERNAL extern const size_t kFLIOSClassCount;
FL_IOS_TABLE_INTERNAL extern const FLIOSSelectorRow kFLIOSSelectors[];
FL_IOS_TABLE_INTERNAL extern const size_t kFLIOSSelectorCount;

/* "14.8" as 140800, "12.5.1" as 120501; -1 for anything else. */
FL_IOS_TABLE_INTERNAL long FLIOSVersionNumber(const char *v);
/* Whether `v` is in [from, until); an empty `until` is open. */
FL_IOS_TABLE_INTERNAL int FLIOSVersionInRange(long v, const char *from, const char *until);
