// Storage for a module-level record that is made when the module is loaded and never destroyed.
// A process that ends with the module loaded runs no destructor of the module's: the heap and the
// handles may already be torn down then, and the system takes back what the process held. What
// the record owns is released by the module's own unload (and, for memory alone, by an unload
// without it), never by the C++ runtime at exit.
#pragma once

#include <new>

template <typename T>
class Resident {
 public:
  Resident() { new (storage_) T(); }
  Resident(const Resident&) = delete;
  Resident& operator=(const Resident&) = delete;
  // No destructor of its own: the record's is never run.

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};
