#include "alloc_counter.h"

#include <cstdlib>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
}

namespace {
AllocCounts counts{};
size_t untilFailure = 0;  // allocations left before the one that fails; 0: none fails

// True for the one call that is to fail.
bool failsNow() {
  return untilFailure != 0 && --untilFailure == 0;
}
}  // namespace

AllocCounts allocCounts() {
  return counts;
}

void failAllocation(size_t nth) {
  untilFailure = nth;
}

extern "C" {

void* __wrap_malloc(size_t size) {
  if (failsNow()) return nullptr;
  void* p = __real_malloc(size);
  if (p != nullptr) ++counts.allocations;
  return p;
}

void* __wrap_calloc(size_t count, size_t size) {
  if (failsNow()) return nullptr;
  void* p = __real_calloc(count, size);
  if (p != nullptr) ++counts.allocations;
  return p;
}

void* __wrap_realloc(void* old, size_t size) {
  if (failsNow()) return nullptr;
  void* p = __real_realloc(old, size);
  if (old == nullptr && p != nullptr) ++counts.allocations;
  return p;
}

// A null pointer is not passed on: freeing it does nothing, and AddressSanitizer's free records
// the caller's stack even for that, which made the module's many frees of absent strings most of
// a fuzz target's time.
void __wrap_free(void* p) {
  if (p == nullptr) return;
  ++counts.frees;
  __real_free(p);
}

}  // extern "C"
