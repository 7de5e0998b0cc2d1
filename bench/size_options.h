// The options of the benchmarks that time the host on a small and a large
// generated file: `--NAME SMALL,LARGE` (both above 0, LARGE above SMALL) and
// `--repetitions N` (N above 0).
#ifndef AUTOLOGON_BENCH_SIZE_OPTIONS_H
#define AUTOLOGON_BENCH_SIZE_OPTIONS_H

#include <cstdio>
#include <cstring>

namespace bench_options {

struct SizeOptions {
   unsigned small = 10000;
   unsigned large = 100000;
   unsigned repetitions;
};

// Whether argv[i] is one of the two options with a value that holds; `i` is
// then at its value. False for any other argument, and for a value that
// does not hold.
inline bool TakeSizeOption(int argc, char **argv, int &i, const char *sizesOption,
                           SizeOptions &options) {
   if (i + 1 >= argc) {
      return false;
   }
   if (std::strcmp(argv[i], sizesOption) == 0) {
      ++i;
      return std::sscanf(argv[i], "%u,%u", &options.small, &options.large) == 2 &&
             options.small > 0 && options.large > options.small;
   }
   if (std::strcmp(argv[i], "--repetitions") == 0) {
      ++i;
      return std::sscanf(argv[i], "%u", &options.repetitions) == 1 && options.repetitions > 0;
   }
   return false;
}

}  // namespace bench_options

#endif
