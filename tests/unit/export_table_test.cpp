// The export table as callers see it: every name at its ordinal in pylix.dll,
// nothing else exported, and each function removing exactly its argument
// bytes from the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/fake_dispatch.h"
#include "tests/support/fake_win.h"
#include "tests/support/structured_exception.h"
#include "tests/support/variant_text.h"

// Pushes `count` arguments (args[0] last, so it ends up first), calls `function`
// and returns how many bytes the callee removed from the stack.
extern "C" DWORD ProbeArgumentBytes(const void* function, const DWORD* args, DWORD count);
#if defined(__i386__)
asm(R"(
    .text
    .globl _ProbeArgumentBytes
_ProbeArgumentBytes:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    testl %ecx, %ecx
    jz 2f
1:  pushl -4(%esi,%ecx,4)
    decl %ecx
    jnz 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %eax
    subl %ebx, %eax
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif

namespace {

using testing_support::CatchStructured;
using testing_support::FakeDispatch;
using testing_support::FakeWin;
using testing_support::Invocation;
using testing_support::StoreReplyBytes;

// Stands for a pointer to zeroed scratch memory, as large as the largest
// structure an export fills.
constexpr DWORD kP = 0xFFFFFFFF;

struct ExportRow {
  WORD ordinal;
  const char* name;
  DWORD argumentBytes;
  const void* function;
  std::vector<DWORD> args;  // Arguments under which the call succeeds.
};

#define ROW(ordinal, name, bytes, ...) \
  ExportRow { ordinal, #name, bytes, reinterpret_cast<const void*>(&name), {__VA_ARGS__} }

const std::vector<ExportRow>& Exports() {
  static const std::vector<ExportRow> rows = {
      ROW(1, SPAPI_BREEZE_GetData, 8, kP, kP),
      ROW(2, SPAPI_BREEZE_SetData, 12, kP, 1, 0),
      ROW(3, SPAPI_GENERAL_GetList, 12, 0, kP, 0),
      ROW(4, SPAPI_GENERAL_ActivateDataPolling, 8, 0, 1),
      ROW(5, SPAPI_OC_GetData, 12, kP, kP, kP),
      ROW(6, SPAPI_OC_SetData, 12, kP, 1, 0),
      ROW(7, SPAPI_SENSOR_GetData, 12, kP, kP, kP),
      ROW(8, SPAPI_SENSOR_SetData, 8, kP, 1),
      ROW(9, SPAPI_SENSOR_GetStatus, 0),
      ROW(10, SPAPI_CPU_GetCpuStaticInfo, 4, kP),
      ROW(11, SPAPI_CPU_GetCpuDynamicInfo, 8, kP, 0),
      ROW(12, SPAPI_GetItemCurrentValue, 8, 0, kP),
      ROW(13, SPAPI_CheckItemSupport, 4, 0),
      ROW(14, ChimeInit, 0),
      ROW(15, ChimeIsSupport, 4, kP),
      ROW(16, ChimeGetStatus, 4, kP),
      ROW(17, ChimeGetInfo, 24, 0, kP, 8, kP, kP, kP),
      ROW(18, ChimeSetStatus, 4, 0),
      ROW(19, ChimeGetPlayStatus, 4, kP),
      ROW(20, ChimeSetPlayStatus, 4, kP),
      ROW(21, ChimeGetTimeSetting, 4, kP),
      ROW(22, ChimeSetTimeSetting, 4, kP),
      ROW(23, TorqueInit, 0),
      ROW(24, TorqueGetLevel, 4, kP),
      ROW(25, TorqueSetLevel, 4, 0),
      ROW(26, TorqueIsSupport, 4, kP),
      ROW(27, TorqueCheckOC, 4, kP),
      ROW(28, TorqueCheckReboot, 8, 0, kP),
      ROW(29, SPAPI_KICK_GetData, 12, kP, kP, kP),
      ROW(30, SPAPI_KICK_SetData, 12, kP, 1, 0),
      ROW(31, DozeInit, 0),
      ROW(32, DozeIsSupport, 4, kP),
      ROW(33, DozeEnable, 0),
      ROW(34, DozeDisable, 0),
      ROW(35, DozeWake, 0),
      ROW(36, DozeSleep, 0),
      ROW(37, DozeSound, 4, 1),
      ROW(38, DozeScreen, 4, 1),
      ROW(39, DozeCheckReboot, 4, kP),
      ROW(40, HushIsSupport, 4, kP),
      ROW(41, HushWake, 0),
      ROW(42, HushSleep, 4, 0),
      ROW(43, HushCheckReboot, 8, 0, kP),
      ROW(44, PylixGetLastFailure, 4, kP),
  };
  return rows;
}

TEST(ExportTable, EveryExportRemovesExactlyItsArgumentBytes) {
#if !defined(__i386__)
  GTEST_SKIP() << "x64 has one calling convention and the caller removes the arguments: "
                  "there are no stdcall argument bytes to check";
#else
  FakeWin win;
  FakeDispatch dispatch;
  win.object = &dispatch;
  dispatch.respond = [](Invocation& call, VARIANT*, EXCEPINFO*, UINT*) {
    for (VARIANT* slot : call.slots) {
      if (slot->vt == (VT_BYREF | VT_VARIANT)) StoreReplyBytes(*slot, std::vector<uint8_t>(256));
    }
    return S_OK;
  };
  for (const ExportRow& row : Exports()) {
    SCOPED_TRACE(row.name);
    alignas(8) static uint8_t scratch[sizeof(PYLIX_FAILURE_INFO)];
    std::memset(scratch, 0, sizeof scratch);
    std::vector<DWORD> args = row.args;
    for (DWORD& arg : args) {
      if (arg == kP) arg = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(scratch));
    }
    DWORD removed = 0;
    const auto raised = CatchStructured([&] {
      removed = ProbeArgumentBytes(row.function, args.data(), static_cast<DWORD>(args.size()));
    });
    ASSERT_FALSE(raised.raised) << raised.message;
    EXPECT_EQ(removed, row.argumentBytes);
    EXPECT_EQ(args.size() * 4, row.argumentBytes) << "the row's own arguments";
  }
#endif
}

TEST(ExportTable, DllExportsExactlyTheseNamesAtTheirOrdinals) {
  HMODULE dll = ::LoadLibraryA("pylix.dll");
  ASSERT_NE(dll, nullptr) << "pylix.dll beside the test program";
  const auto* base = reinterpret_cast<const uint8_t*>(dll);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  EXPECT_EQ(exports->Base, 1u);
  EXPECT_EQ(exports->NumberOfFunctions, Exports().size());
  EXPECT_EQ(exports->NumberOfNames, Exports().size());
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    EXPECT_EQ(std::strchr(name, '@'), nullptr) << name << " is decorated";
  }
  for (const ExportRow& row : Exports()) {
    SCOPED_TRACE(row.name);
    FARPROC byName = ::GetProcAddress(dll, row.name);
    FARPROC byOrdinal = ::GetProcAddress(dll, MAKEINTRESOURCEA(row.ordinal));
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
  }
  ::FreeLibrary(dll);
}

}  // namespace
