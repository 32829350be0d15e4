// What a fuzz target does when the code under test breaks a promise that no sanitizer sees:
// it says which, and stops, so that libFuzzer keeps the input as a crash.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_REQUIRE(condition, ...)                             \
    do {                                                         \
        if (!(condition)) {                                      \
            fprintf(stderr, "broken promise: %s: ", #condition); \
            fprintf(stderr, __VA_ARGS__);                        \
            fprintf(stderr, "\n");                               \
            abort();                                             \
        }                                                        \
    } while (0)
