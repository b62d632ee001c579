// Calls into the module that measure how many argument bytes the callee removed from the stack, so
// that a wrong calling convention on an export shows up as a finding instead of a corrupt stack
// somewhere later.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace standin {

struct StdcallResult {
  uint32_t value;   // eax on return
  uint32_t popped;  // argument bytes the callee removed
};

StdcallResult callStdcall(const void* function, std::initializer_list<uint32_t> arguments);

}  // namespace standin
