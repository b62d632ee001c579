// The restore property over any sequence of events that the input's bytes choose: keys, ticks,
// "@afk" lines, switching on and off, lost connections, restarts, template changes and the
// player's descriptions, with one proxy or two in one folder, characters logged in by turns, and a
// folder that may refuse every write. A breach aborts with the events that led to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "restore_world.h"

namespace {

class ByteChoices : public RestoreWorld::Choices {
 public:
  ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  uint32_t pick(uint32_t count) override {
    if (size_ == 0) return 0;
    --size_;
    return *data_++ % count;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteChoices choices(data, size);
  // The first choice: one instance or two, whether the folder takes writes, and how many
  // characters the connections log in.
  const uint32_t kind = choices.pick(6);
  const RestoreWorld::Options kinds[] = {{1, true, 0}, {1, false, 0}, {2, true, 0},
                                         {1, true, 3}, {1, false, 2}, {2, true, 3}};
  RestoreWorld world(kinds[kind]);
  while (!choices.empty() && world.failure().empty()) world.step(choices);
  if (!world.failure().empty()) {
    std::fprintf(stderr, "%s", world.failure().c_str());
    std::abort();
  }
  return 0;
}
