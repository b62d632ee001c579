// Counts the heap calls that the module's own code makes. The test programs are linked with
// --wrap for malloc, calloc, realloc and free, which redirects the calls of every statically
// linked object (the module's core among them) and none of the C++ runtime's.
#pragma once

#include <cstddef>

struct AllocCounts {
  size_t allocations;  // successful malloc, calloc and realloc of nothing
  size_t frees;        // free of a non-null pointer
  long live() const { return static_cast<long>(allocations) - static_cast<long>(frees); }
};

AllocCounts allocCounts();
