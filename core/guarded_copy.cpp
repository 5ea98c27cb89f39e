#include "core/guarded_copy.h"

#include <windows.h>

#include <new>

// The copy routine is written in assembly so that the one instruction that
// touches the caller's memory has a known address and the failure exit needs
// no unwinding: the stack pointer is the same at both. On x86_64 it uses only
// volatile registers and never moves the stack pointer, which makes it a leaf
// function that needs no unwind data.
extern "C" int pylix_guarded_move(void* destination, const void* source, std::size_t bytes)
    asm("pylix_guarded_move");
extern "C" const char pylix_guarded_move_instruction[] asm("pylix_guarded_move_instruction");
extern "C" const char pylix_guarded_move_fault[] asm("pylix_guarded_move_fault");

#if defined(__x86_64__)
asm(R"(
  .text
  .p2align 4
  .globl pylix_guarded_move
pylix_guarded_move:
  mov %rsi, %r9
  mov %rdi, %r10
  mov %rcx, %rdi
  mov %rdx, %rsi
  mov %r8, %rcx
  cld
  .globl pylix_guarded_move_instruction
pylix_guarded_move_instruction:
  rep movsb
  mov $1, %eax
  jmp 1f
  .globl pylix_guarded_move_fault
pylix_guarded_move_fault:
  xor %eax, %eax
1:
  mov %r9, %rsi
  mov %r10, %rdi
  ret
)");
#elif defined(__i386__)
asm(R"(
  .text
  .p2align 4
  .globl pylix_guarded_move
pylix_guarded_move:
  push %esi
  push %edi
  mov 12(%esp), %edi
  mov 16(%esp), %esi
  mov 20(%esp), %ecx
  cld
  .globl pylix_guarded_move_instruction
pylix_guarded_move_instruction:
  rep movsb
  mov $1, %eax
  jmp 1f
  .globl pylix_guarded_move_fault
pylix_guarded_move_fault:
  xor %eax, %eax
1:
  pop %edi
  pop %esi
  ret
)");
#else
#error "GuardedCopy: no copy routine for this processor"
#endif

namespace core {
namespace {

bool IsMemoryFault(DWORD code) {
  return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_GUARD_PAGE ||
         code == EXCEPTION_IN_PAGE_ERROR;
}

LONG CALLBACK ResumeAtFailureExit(EXCEPTION_POINTERS* pointers) {
  CONTEXT& context = *pointers->ContextRecord;
#if defined(__x86_64__)
  DWORD64& instruction = context.Rip;
#else
  DWORD& instruction = context.Eip;
#endif
  if (!IsMemoryFault(pointers->ExceptionRecord->ExceptionCode) ||
      instruction != reinterpret_cast<uintptr_t>(pylix_guarded_move_instruction)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  instruction = reinterpret_cast<uintptr_t>(pylix_guarded_move_fault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The handler is registered first in line for one copy only, so that no other
// vectored handler (a caller's, a test harness's) sees the fault, and nothing
// stays registered between calls or after the library is unloaded.
class FaultResumption {
 public:
  FaultResumption() : handle_(::AddVectoredExceptionHandler(1, ResumeAtFailureExit)) {}
  FaultResumption(const FaultResumption&) = delete;
  FaultResumption& operator=(const FaultResumption&) = delete;
  ~FaultResumption() {
    if (handle_) ::RemoveVectoredExceptionHandler(handle_);
  }
  bool active() const { return handle_ != nullptr; }

 private:
  PVOID handle_;
};

}  // namespace

bool GuardedCopy(void* destination, const void* source, std::size_t bytes) {
  if (bytes == 0) return true;
  FaultResumption resumption;
  if (!resumption.active()) throw std::bad_alloc();
  return pylix_guarded_move(destination, source, bytes) != 0;
}

}  // namespace core
