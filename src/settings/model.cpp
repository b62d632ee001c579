/*
 * Holds the module's one settings record and manages the blacklist's storage: reserve makes the
 * room, push fills it, and clear or a move gives it up.
 */
#include "settings/model.h"

#include <cstdlib>
#include <new>

#include "common/resident.h"

namespace {
Resident<ModuleSettings> residentSettings;
}  // namespace

ModuleSettings& settings = residentSettings.get();

NameList& NameList::operator=(NameList&& other) noexcept {
  if (this != &other) {
    clear();
    names_ = other.names_;
    keys_ = other.keys_;
    count_ = other.count_;
    capacity_ = other.capacity_;
    other.names_ = nullptr;
    other.keys_ = nullptr;
    other.count_ = other.capacity_ = 0;
  }
  return *this;
}

bool NameList::reserve(uint32_t capacity) {
  // One block holds all the names, then all the keys, so a single free releases both; this keeps
  // the first key aligned.
  static_assert(sizeof(HeapString) % alignof(uint32_t) == 0);
  void* room = std::calloc(capacity, sizeof(HeapString) + sizeof(uint32_t));
  if (room == nullptr) return false;
  names_ = static_cast<HeapString*>(room);
  keys_ = reinterpret_cast<uint32_t*>(names_ + capacity);
  capacity_ = capacity;
  return true;
}

void NameList::push(HeapString name) {
  if (count_ == capacity_ || !name.present()) return;
  // The key is taken first, because the next line moves the name away.
  keys_[count_] = keyOf(name.view());
  new (&names_[count_]) HeapString(static_cast<HeapString&&>(name));
  ++count_;
}

void NameList::clear() {
  // Only the first count_ slots hold constructed strings; the rest is raw room.
  for (uint32_t i = 0; i < count_; ++i) names_[i].~HeapString();
  std::free(names_);
  names_ = nullptr;
  keys_ = nullptr;
  count_ = capacity_ = 0;
}
