// The export table as callers see it: every name at its ordinal in pylix.dll,
// nothing else exported, and each function removing exactly its argument
// bytes from the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/export_table.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/seam/fake_win.h"
#include "tests/support/variants/variant_text.h"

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
using testing_support::TableExport;
using testing_support::ExportTable;

// Stands for a pointer to zeroed scratch memory, as large as the largest
// structure an export fills.
constexpr DWORD kScratch = 0xFFFFFFFF;

// How the test calls an export: its address and arguments under which the
// call succeeds. Ordinals, names and argument bytes come from the export table.
struct ExportCall {
  const void* function;
  std::vector<DWORD> args;
};

const std::map<std::string, ExportCall>& ExportCalls() {
  static const std::map<std::string, ExportCall> calls = {
      {"SPAPI_BREEZE_GetData", {reinterpret_cast<const void*>(&SPAPI_BREEZE_GetData), {kScratch, kScratch}}},
      {"SPAPI_BREEZE_SetData", {reinterpret_cast<const void*>(&SPAPI_BREEZE_SetData), {kScratch, 1, 0}}},
      {"SPAPI_GENERAL_GetList", {reinterpret_cast<const void*>(&SPAPI_GENERAL_GetList), {0, kScratch, 0}}},
      {"SPAPI_GENERAL_ActivateDataPolling", {reinterpret_cast<const void*>(&SPAPI_GENERAL_ActivateDataPolling), {0, 1}}},
      {"SPAPI_OC_GetData", {reinterpret_cast<const void*>(&SPAPI_OC_GetData), {kScratch, kScratch, kScratch}}},
      {"SPAPI_OC_SetData", {reinterpret_cast<const void*>(&SPAPI_OC_SetData), {kScratch, 1, 0}}},
      {"SPAPI_SENSOR_GetData", {reinterpret_cast<const void*>(&SPAPI_SENSOR_GetData), {kScratch, kScratch, kScratch}}},
      {"SPAPI_SENSOR_SetData", {reinterpret_cast<const void*>(&SPAPI_SENSOR_SetData), {kScratch, 1}}},
      {"SPAPI_SENSOR_GetStatus", {reinterpret_cast<const void*>(&SPAPI_SENSOR_GetStatus), {}}},
      {"SPAPI_CPU_GetCpuStaticInfo", {reinterpret_cast<const void*>(&SPAPI_CPU_GetCpuStaticInfo), {kScratch}}},
      {"SPAPI_CPU_GetCpuDynamicInfo", {reinterpret_cast<const void*>(&SPAPI_CPU_GetCpuDynamicInfo), {kScratch, 0}}},
      {"SPAPI_GetItemCurrentValue", {reinterpret_cast<const void*>(&SPAPI_GetItemCurrentValue), {0, kScratch}}},
      {"SPAPI_CheckItemSupport", {reinterpret_cast<const void*>(&SPAPI_CheckItemSupport), {0}}},
      {"ChimeInit", {reinterpret_cast<const void*>(&ChimeInit), {}}},
      {"ChimeIsSupport", {reinterpret_cast<const void*>(&ChimeIsSupport), {kScratch}}},
      {"ChimeGetStatus", {reinterpret_cast<const void*>(&ChimeGetStatus), {kScratch}}},
      {"ChimeGetInfo", {reinterpret_cast<const void*>(&ChimeGetInfo), {0, kScratch, 8, kScratch, kScratch, kScratch}}},
      {"ChimeSetStatus", {reinterpret_cast<const void*>(&ChimeSetStatus), {0}}},
      {"ChimeGetPlayStatus", {reinterpret_cast<const void*>(&ChimeGetPlayStatus), {kScratch}}},
      {"ChimeSetPlayStatus", {reinterpret_cast<const void*>(&ChimeSetPlayStatus), {kScratch}}},
      {"ChimeGetTimeSetting", {reinterpret_cast<const void*>(&ChimeGetTimeSetting), {kScratch}}},
      {"ChimeSetTimeSetting", {reinterpret_cast<const void*>(&ChimeSetTimeSetting), {kScratch}}},
      {"TorqueInit", {reinterpret_cast<const void*>(&TorqueInit), {}}},
      {"TorqueGetLevel", {reinterpret_cast<const void*>(&TorqueGetLevel), {kScratch}}},
      {"TorqueSetLevel", {reinterpret_cast<const void*>(&TorqueSetLevel), {0}}},
      {"TorqueIsSupport", {reinterpret_cast<const void*>(&TorqueIsSupport), {kScratch}}},
      {"TorqueCheckOC", {reinterpret_cast<const void*>(&TorqueCheckOC), {kScratch}}},
      {"TorqueCheckReboot", {reinterpret_cast<const void*>(&TorqueCheckReboot), {0, kScratch}}},
      {"SPAPI_KICK_GetData", {reinterpret_cast<const void*>(&SPAPI_KICK_GetData), {kScratch, kScratch, kScratch}}},
      {"SPAPI_KICK_SetData", {reinterpret_cast<const void*>(&SPAPI_KICK_SetData), {kScratch, 1, 0}}},
      {"DozeInit", {reinterpret_cast<const void*>(&DozeInit), {}}},
      {"DozeIsSupport", {reinterpret_cast<const void*>(&DozeIsSupport), {kScratch}}},
      {"DozeEnable", {reinterpret_cast<const void*>(&DozeEnable), {}}},
      {"DozeDisable", {reinterpret_cast<const void*>(&DozeDisable), {}}},
      {"DozeWake", {reinterpret_cast<const void*>(&DozeWake), {}}},
      {"DozeSleep", {reinterpret_cast<const void*>(&DozeSleep), {}}},
      {"DozeSound", {reinterpret_cast<const void*>(&DozeSound), {1}}},
      {"DozeScreen", {reinterpret_cast<const void*>(&DozeScreen), {1}}},
      {"DozeCheckReboot", {reinterpret_cast<const void*>(&DozeCheckReboot), {kScratch}}},
      {"HushIsSupport", {reinterpret_cast<const void*>(&HushIsSupport), {kScratch}}},
      {"HushWake", {reinterpret_cast<const void*>(&HushWake), {}}},
      {"HushSleep", {reinterpret_cast<const void*>(&HushSleep), {0}}},
      {"HushCheckReboot", {reinterpret_cast<const void*>(&HushCheckReboot), {0, kScratch}}},
      {"PylixGetLastFailure", {reinterpret_cast<const void*>(&PylixGetLastFailure), {kScratch}}},
  };
  return calls;
}

TEST(ExportTable, EveryExportOfTheTableHasACallHereAndNothingElse) {
  std::set<std::string> table;
  for (const TableExport& entry : ExportTable()) {
    table.insert(entry.name);
    EXPECT_EQ(ExportCalls().count(entry.name), 1u) << entry.name << " has no call in this test";
  }
  for (const auto& [name, call] : ExportCalls()) {
    EXPECT_EQ(table.count(name), 1u) << name << " is not in the export table";
  }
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
  for (const TableExport& row : ExportTable()) {
    SCOPED_TRACE(row.name);
    const auto call = ExportCalls().find(row.name);
    ASSERT_NE(call, ExportCalls().end());
    alignas(8) static uint8_t scratch[sizeof(PYLIX_FAILURE_INFO)];
    std::memset(scratch, 0, sizeof scratch);
    std::vector<DWORD> args = call->second.args;
    for (DWORD& arg : args) {
      if (arg == kScratch) arg = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(scratch));
    }
    DWORD removed = 0;
    const auto raised = CatchStructured([&] {
      removed = ProbeArgumentBytes(call->second.function, args.data(), static_cast<DWORD>(args.size()));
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
  EXPECT_EQ(exports->NumberOfFunctions, ExportTable().size());
  EXPECT_EQ(exports->NumberOfNames, ExportTable().size());
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    EXPECT_EQ(std::strchr(name, '@'), nullptr) << name << " is decorated";
  }
  for (const TableExport& row : ExportTable()) {
    SCOPED_TRACE(row.name);
    FARPROC byName = ::GetProcAddress(dll, row.name);
    FARPROC byOrdinal = ::GetProcAddress(dll, MAKEINTRESOURCEA(row.ordinal));
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
  }
  ::FreeLibrary(dll);
}

}  // namespace
