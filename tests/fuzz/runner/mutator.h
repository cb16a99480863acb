// The deterministic mutator: case n of a seed always gives the same bytes, whatever ran before it, so that any
// case can be made again from its seed and number alone.
#pragma once

#include "fuzz.h"

#include <stdint.h>

#include <string>
#include <vector>

// A small, fast generator (splitmix64) whose whole state is its seed.
class FuzzRandom
{
  public:
    explicit FuzzRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // 0 .. n-1 (0 for n 0).
    size_t Below(size_t n) { return n ? (size_t)(Next() % n) : 0; }
    bool OneIn(unsigned n) { return Below(n) == 0; }

  private:
    uint64_t state_;
};

class FuzzMutator
{
  public:
    // corpus: the valid inputs (at least one); tokens: the reader's words (may be null).
    FuzzMutator(const std::vector<FuzzBytes>* corpus, const FuzzToken* tokens, size_t maxSize);

    // The input of case n under seed: a corpus input (or two spliced) changed by one to eight mutations.
    FuzzBytes Make(uint64_t seed, const char* reader, uint64_t n) const;

    // The mutation names in the order of their numbers, for --explain.
    static const char* const* Names();

    // Applies mutation `kind` (an index into Names()) once.
    void Apply(int kind, FuzzRandom& rng, FuzzBytes* b) const;

  private:
    const std::vector<FuzzBytes>* corpus_;
    std::vector<std::string> tokens_;
    size_t maxSize_;
};
