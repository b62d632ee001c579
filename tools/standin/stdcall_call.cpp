#include "stdcall_call.h"

#include <vector>

// uint32_t standinCallMeasured(const void* fn, const uint32_t* args, uint32_t count,
//                              uint32_t* popped)
// Pushes the arguments right to left, remembers esp in a callee-saved register, calls, and
// reports how far esp moved back. The frame pointer puts the stack right whatever the callee did,
// so a caller-cleanup function is measured, not crashed on.
asm(R"(
    .text
    .globl _standinCallMeasured
    .def _standinCallMeasured; .scl 2; .type 32; .endef
_standinCallMeasured:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %edx
1:
    testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:
    movl %esp, %esi
    call *8(%ebp)
    movl %esp, %ecx
    subl %esi, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

extern "C" uint32_t standinCallMeasured(const void* function, const uint32_t* arguments,
                                        uint32_t count, uint32_t* popped);

namespace standin {

StdcallResult callStdcall(const void* function, std::initializer_list<uint32_t> arguments) {
  const std::vector<uint32_t> copy(arguments);
  uint32_t popped = 0;
  const uint32_t value =
      standinCallMeasured(function, copy.data(), static_cast<uint32_t>(copy.size()), &popped);
  return {value, popped};
}

}  // namespace standin
