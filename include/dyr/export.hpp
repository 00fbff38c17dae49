// What the library exports: DYR_API marks every public class and function.
// The library is built with hidden visibility, so that only what carries it
// is seen from outside libdyr.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define DYR_API __attribute__((visibility("default")))
#else
#define DYR_API
#endif
