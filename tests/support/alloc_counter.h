// Counts the heap calls that the module's own code makes, and can make one of them fail. The test
// programs are linked with --wrap for malloc, calloc, realloc and free, which redirects the calls
// of every statically linked object (the module's core among them) and none of the C++ runtime's.
#pragma once

#include <cstddef>

struct AllocCounts {
  size_t allocations;  // successful malloc, calloc and realloc of nothing
  size_t frees;        // free of a non-null pointer
  long live() const { return static_cast<long>(allocations) - static_cast<long>(frees); }
};

AllocCounts allocCounts();
// Makes the nth allocation from now on (1: the next one) fail as if memory had run out; 0 fails
// none. Each malloc, calloc and realloc counts, whatever its size.
void failAllocation(size_t nth);
