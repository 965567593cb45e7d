#pragma once
// Invariant checks. A broken invariant is a bug: in debug builds it stops the program with the
// place it was found; in release builds the check compiles away.
#include <cstdio>
#include <cstdlib>

#ifndef NDEBUG
#define ZINDLE_CHECK(cond, msg)                                                             \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, msg); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
#else
#define ZINDLE_CHECK(cond, msg) \
  do {                          \
    (void)sizeof(cond);         \
  } while (false)
#endif
