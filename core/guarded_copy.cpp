#include "core/guarded_copy.h"

#include <windows.h>

#include <cstdint>

// The copy routine is written in assembly so that the one instruction that
// touches the caller's memory has a known address and the failure exit needs
// no unwinding: the stack pointer is the same at both. Its frame names
// pylix_guarded_move_handler as its exception handler, which the system calls
// after the process's vectored handlers and before any frame further out.
extern "C" int pylix_guarded_move(void* destination, const void* source,
                                  std::size_t bytes) asm("pylix_guarded_move");
extern "C" const char pylix_guarded_move_instruction[] asm("pylix_guarded_move_instruction");
extern "C" const char pylix_guarded_move_fault[] asm("pylix_guarded_move_fault");
extern "C" EXCEPTION_DISPOSITION pylix_guarded_move_handler(
    EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
    void* dispatcher) asm("pylix_guarded_move_handler");

#if defined(__x86_64__)
// The handler is found through the routine's unwind data (.seh_handler).
asm(R"(
  .text
  .p2align 4
  .globl pylix_guarded_move
  .def pylix_guarded_move; .scl 2; .type 32; .endef
  .seh_proc pylix_guarded_move
pylix_guarded_move:
  push %rsi
  .seh_pushreg %rsi
  push %rdi
  .seh_pushreg %rdi
  .seh_handler pylix_guarded_move_handler, @except
  .seh_endprologue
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
  pop %rdi
  pop %rsi
  ret
  .seh_endproc
)");
#elif defined(__i386__)
// The routine puts a record for its handler at the head of the thread's
// exception chain (fs:[0]) for the copy and takes it off again at both exits.
asm(R"(
  .text
  .p2align 4
  .globl pylix_guarded_move
pylix_guarded_move:
  push %esi
  push %edi
  push $pylix_guarded_move_handler
  push %fs:0
  mov %esp, %fs:0
  mov 20(%esp), %edi
  mov 24(%esp), %esi
  mov 28(%esp), %ecx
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
  mov (%esp), %edx
  mov %edx, %fs:0
  add $8, %esp
  pop %edi
  pop %esi
  ret
)");
#if defined(__clang__)
// Listed among the image's safe exception handlers, should the link build
// that table (GNU as has no such directive, and GNU ld builds none).
asm(".safeseh pylix_guarded_move_handler");
#endif
#else
#error "GuardedCopy: no copy routine for this processor"
#endif

namespace {

// The system cleared the guard of the page it raised the violation for;
// nothing took it, so it is put back as the page's owner set it.
void GuardAgain(const EXCEPTION_RECORD& record) {
  if (record.NumberParameters < 2) return;
  const auto* address = reinterpret_cast<const void*>(record.ExceptionInformation[1]);
  MEMORY_BASIC_INFORMATION page{};
  if (::VirtualQuery(address, &page, sizeof page) != sizeof page) return;
  DWORD previous = 0;
  ::VirtualProtect(const_cast<void*>(address), 1, page.Protect | PAGE_GUARD, &previous);
}

}  // namespace

extern "C" EXCEPTION_DISPOSITION pylix_guarded_move_handler(EXCEPTION_RECORD* record, void*,
                                                            CONTEXT* context, void*) {
  constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
#if defined(__x86_64__)
  DWORD64& instruction = context->Rip;
#else
  DWORD& instruction = context->Eip;
#endif
  if ((record->ExceptionFlags & kUnwinding) ||
      instruction != reinterpret_cast<uintptr_t>(pylix_guarded_move_instruction)) {
    return ExceptionContinueSearch;
  }
  switch (record->ExceptionCode) {
    case EXCEPTION_GUARD_PAGE:
      GuardAgain(*record);
      break;
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
      break;
    default:
      return ExceptionContinueSearch;
  }
  instruction = reinterpret_cast<uintptr_t>(pylix_guarded_move_fault);
  return ExceptionContinueExecution;
}

namespace core {

bool GuardedCopy(void* destination, const void* source, std::size_t bytes) {
  if (bytes == 0) return true;
  return pylix_guarded_move(destination, source, bytes) != 0;
}

}  // namespace core
