// The export table as callers see it: every name at its ordinal in pylix.dll,
// nothing else exported, nothing imported but Windows' own DLLs, and each
// function removing exactly its argument bytes from the stack.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "provider/method_shapes.h"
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
// Arguments sit at 8(%ebp) for the function, 12(%ebp) for args and 16(%ebp) for count. The loop
// pushes args[count-1] first: for a count of 2 that is args[1], then args[0], as a compiler would.
// ebx keeps esp from just before the call, so esp minus ebx afterwards is what the callee popped,
// for example 12 for three words. edi keeps the esp from before the pushes and restores it however
// much was removed. Both survive the call because a callee must preserve ebx and edi.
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
using testing_support::ExportTable;
using testing_support::FakeDispatch;
using testing_support::FakeWin;
using testing_support::Invocation;
using testing_support::StoreReplyBytes;
using testing_support::TableExport;

// Stands for a pointer to zeroed scratch memory, as large as the largest
// structure an export fills.
constexpr DWORD kScratch = 0xFFFFFFFF;

// How the test calls an export: its address and arguments under which the
// call succeeds. Ordinals, names and argument bytes come from the export table.
struct ExportCall {
  // Kept untyped so that functions of different signatures fit one map; the caller must supply the
  // calling convention and the argument count again.
  const void* function;
  // One word for each parameter, first parameter first. kScratch entries are replaced by a real
  // address just before the call, so 0xFFFFFFFF cannot be used here as a plain value.
  std::vector<DWORD> args;
};

// The map is built on the first call and shared by the tests afterwards, so they must copy the
// arguments before replacing the kScratch entries.
const std::map<std::string, ExportCall>& ExportCalls() {
  static const std::map<std::string, ExportCall> calls = {
      // clang-format off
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
      // clang-format on
  };
  return calls;
}

// Calls `function` with `args`, each a full word, in the calling convention
// of the exports (the results are not looked at).
void CallWithArguments(const void* function, const std::vector<UINT_PTR>& a) {
  using W = UINT_PTR;
  // reinterpret_cast may not drop const, so it is removed in a step of its own.
  void* f = const_cast<void*>(function);
  // The number of arguments picks the function type. On 32-bit x86 the callee pops its own
  // arguments, so a type with a different number of words than the export takes would leave the
  // stack pointer off after the call.
  switch (a.size()) {
    // clang-format off
    case 0: reinterpret_cast<W(WINAPI*)()>(f)(); break;
    case 1: reinterpret_cast<W(WINAPI*)(W)>(f)(a[0]); break;
    case 2: reinterpret_cast<W(WINAPI*)(W, W)>(f)(a[0], a[1]); break;
    case 3: reinterpret_cast<W(WINAPI*)(W, W, W)>(f)(a[0], a[1], a[2]); break;
    case 4: reinterpret_cast<W(WINAPI*)(W, W, W, W)>(f)(a[0], a[1], a[2], a[3]); break;
    case 5: reinterpret_cast<W(WINAPI*)(W, W, W, W, W)>(f)(a[0], a[1], a[2], a[3], a[4]); break;
    case 6: reinterpret_cast<W(WINAPI*)(W, W, W, W, W, W)>(f)(a[0], a[1], a[2], a[3], a[4], a[5]); break;
    // FAIL returns from this helper only; the calling test records the failure and goes on.
    default: FAIL() << "more arguments than any export takes";
      // clang-format on
  }
}

// Compares the two name sets in both directions, so an export added to or removed from the table
// without a matching change in ExportCalls is reported by name.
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

// Every export sends what its row of the shapes table says: the method, and
// the slots' types in the method's order. The recorder builds its calls from
// the same rows.
TEST(ExportTable, EveryExportSendsTheMethodAndSlotsOfItsShape) {
  FakeWin win;
  FakeDispatch dispatch;
  win.object = &dispatch;
  std::vector<std::vector<VARTYPE>> sentTypes;
  // The types are copied out while the call runs, because the slots are pointers to the arguments
  // of that call. Each invocation appends its own list, so the number of lists can be checked as
  // well.
  dispatch.respond = [&](Invocation& call, VARIANT*, EXCEPINFO*, UINT*) {
    sentTypes.emplace_back();
    for (VARIANT* slot : call.slots) {
      sentTypes.back().push_back(slot->vt);
      // Exports that copy a reply raise when the service leaves no array, even for a count of
      // zero. 256 zero bytes give such a slot an array to accept.
      if (slot->vt == (VT_BYREF | VT_VARIANT)) StoreReplyBytes(*slot, std::vector<uint8_t>(256));
    }
    return S_OK;
  };
  std::set<std::string> tableNames;
  for (const TableExport& row : ExportTable()) {
    SCOPED_TRACE(row.name);
    tableNames.insert(row.name);
    // The shape is looked up by export name, independently of ExportCalls, so the expected values
    // do not come from the call being tested.
    const provider::MethodShape* shape = provider::ShapeOfExport(row.name);
    ASSERT_NE(shape, nullptr) << "no row in provider/method_shapes.h";
    const auto call = ExportCalls().find(row.name);
    ASSERT_NE(call, ExportCalls().end());
    // Every kScratch argument of a call points to this same buffer, so outputs of one export may
    // overlap. That does no harm here, as the contents are not checked.
    alignas(8) static uint8_t scratch[sizeof(PYLIX_FAILURE_INFO)];
    // The buffer is static and the previous export may have written to it. Clearing it gives each
    // row the same zero inputs, whatever the order of the table.
    std::memset(scratch, 0, sizeof scratch);
    std::vector<UINT_PTR> args;
    for (DWORD arg : call->second.args) {
      // The comparison is made on the 32-bit value before widening. Other values are zero-extended
      // to a full word in a 64-bit build.
      args.push_back(arg == kScratch ? reinterpret_cast<UINT_PTR>(scratch) : arg);
    }
    // Both records are emptied for each row, so the counts and the index 0 below refer to this
    // export alone.
    dispatch.invocations.clear();
    sentTypes.clear();
    // A structured exception is turned into a value, so a failing export is reported with its
    // message and row name instead of ending the test program.
    const auto raised = CatchStructured([&] { CallWithArguments(call->second.function, args); });
    ASSERT_FALSE(raised.raised) << raised.message;
    // A row without access has to name no method and cause no invocation. The loop then moves on,
    // since there is no first invocation to compare.
    if (shape->access == provider::Access::None) {
      EXPECT_EQ(shape->method, nullptr);
      EXPECT_TRUE(dispatch.invocations.empty()) << "an export without a method invoked one";
      continue;
    }
    // Fatal on purpose: the next lines read element 0.
    ASSERT_EQ(dispatch.invocations.size(), 1u);
    EXPECT_EQ(dispatch.invocations[0].method, shape->method);
    std::vector<VARTYPE> expected;
    // Only the first slotCount entries of the row count. They are expanded to VARTYPEs in row
    // order, so a swapped pair of slots of different types fails as surely as a wrong type.
    for (std::size_t i = 0; i < shape->slotCount; ++i)
      expected.push_back(provider::SlotType(shape->slots[i]));
    ASSERT_EQ(sentTypes.size(), 1u);
    EXPECT_EQ(sentTypes[0], expected) << dispatch.invocations[0].arguments;
  }
  // The loop above finds table rows without a shape; this one finds shapes whose export is not in
  // the table.
  for (const provider::MethodShape& shape : provider::kMethodShapes) {
    EXPECT_EQ(tableNames.count(shape.exportName), 1u)
        << shape.exportName << " is not in the export table";
  }
}

// A wrong byte count would shift the stack of a 32-bit caller without any error from the call
// itself, so it is measured directly.
TEST(ExportTable, EveryExportRemovesExactlyItsArgumentBytes) {
#if !defined(__i386__)
  GTEST_SKIP() << "x64 has one calling convention and the caller removes the arguments: "
                  "there are no stdcall argument bytes to check";
#else
  FakeWin win;
  FakeDispatch dispatch;
  win.object = &dispatch;
  // Replies are supplied as in the shape test, so that exports reach their normal return; one that
  // raised would never get to pop its arguments.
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
    // A copy, because the scratch address is written into it and the shared map must keep its
    // kScratch markers.
    std::vector<DWORD> args = call->second.args;
    for (DWORD& arg : args) {
      // The cast loses nothing, as this branch is compiled only where pointers are 32 bits wide.
      if (arg == kScratch) arg = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(scratch));
    }
    DWORD removed = 0;
    const auto raised = CatchStructured([&] {
      removed =
          ProbeArgumentBytes(call->second.function, args.data(), static_cast<DWORD>(args.size()));
    });
    // After an exception the probe has not returned and removed is still 0, so comparing it would
    // only hide the real message.
    ASSERT_FALSE(raised.raised) << raised.message;
    // SPAPI_OC_GetData, for instance, takes three words, so 12 bytes have to be gone.
    EXPECT_EQ(removed, row.argumentBytes);
    // The probe measures what the callee pops, not what was pushed, so a missing or extra argument
    // in ExportCalls would not show in the previous check.
    EXPECT_EQ(args.size() * 4, row.argumentBytes) << "the row's own arguments";
  }
#endif
}

// pylix.dll mapped as a caller's loader maps it, with its headers read in place.
class LoadedDll {
 public:
  // A failed load leaves a null module. Tests have to check module() before they use at() or
  // directory(), which read from that address.
  LoadedDll() : module_(::LoadLibraryA("pylix.dll")) {}
  // A copy would release the same module handle a second time in its destructor.
  LoadedDll(const LoadedDll&) = delete;
  LoadedDll& operator=(const LoadedDll&) = delete;
  ~LoadedDll() {
    if (module_) ::FreeLibrary(module_);
  }

  HMODULE module() const { return module_; }
  template <typename T>
  const T* at(DWORD rva) const {
    // A module handle is the base address of the mapped image, so adding an RVA gives the address
    // of the data. This holds for a mapped image only; offsets in the file on disk can differ.
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(module_) + rva);
  }
  const IMAGE_DATA_DIRECTORY& directory(int entry) const {
    // The DOS header at RVA 0 gives the position of the NT headers in e_lfanew. IMAGE_NT_HEADERS
    // has the layout of this build's bitness, which the DLL shares, being loaded into the same
    // process.
    const auto* dos = at<IMAGE_DOS_HEADER>(0);
    return at<IMAGE_NT_HEADERS>(dos->e_lfanew)->OptionalHeader.DataDirectory[entry];
  }

 private:
  HMODULE module_;
};

// Exactly the table's names, undecorated, each at its ordinal, and as many
// addresses as rows (no slot before ordinal 1, none after the last); each
// resolves by name and by ordinal to the same function.
TEST(ExportTable, DllExportsExactlyTheseNamesAtTheirOrdinals) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr) << "pylix.dll beside the test program";
  const IMAGE_DATA_DIRECTORY& directory = dll.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  // An RVA of 0 means the directory is absent; following it would read the DOS header as an export
  // directory.
  ASSERT_NE(directory.VirtualAddress, 0u) << "no export directory";
  const auto* exports = dll.at<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
  EXPECT_EQ(exports->Base, 1u);
  // NumberOfFunctions also counts empty slots between ordinals, so a gap shows up here even though
  // it has no name.
  EXPECT_EQ(exports->NumberOfFunctions, ExportTable().size());
  const auto* names = dll.at<DWORD>(exports->AddressOfNames);
  // This array runs parallel to names and holds indexes into the address table, not ordinals. With
  // a Base of 1, index 0 is ordinal 1.
  const auto* nameOrdinals = dll.at<WORD>(exports->AddressOfNameOrdinals);
  std::map<unsigned, std::string> exported;  // ordinal -> name
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const std::string name = dll.at<char>(names[i]);
    // A 32-bit stdcall function would be exported as its name plus @ and its argument bytes, such
    // as @8, unless the decoration is removed; callers asking for the plain name would then not
    // find it.
    EXPECT_EQ(name.find('@'), std::string::npos) << name << " is decorated";
    // emplace refuses an ordinal that already has a name, which reveals an alias.
    EXPECT_TRUE(exported.emplace(exports->Base + nameOrdinals[i], name).second)
        << "a second name at the ordinal of " << name;
  }
  std::map<unsigned, std::string> tabled;
  for (const TableExport& row : ExportTable()) tabled.emplace(row.ordinal, row.name);
  // This loop shows that every exported name is a row at the same ordinal. The size comparison
  // after it shows that no row is left without an export.
  for (const auto& [ordinal, name] : exported) {
    const auto row = tabled.find(ordinal);
    EXPECT_TRUE(row != tabled.end() && row->second == name)
        << name << " at ordinal " << ordinal << " is not a row of the table";
  }
  EXPECT_EQ(exported.size(), tabled.size()) << "named exports";
  for (const TableExport& row : ExportTable()) {
    SCOPED_TRACE(row.name);
    FARPROC byName = ::GetProcAddress(dll.module(), row.name);
    // MAKEINTRESOURCEA puts the ordinal where a name pointer is expected, and GetProcAddress then
    // looks it up by number.
    FARPROC byOrdinal = ::GetProcAddress(dll.module(), MAKEINTRESOURCEA(row.ordinal));
    // Checked separately, since two failed lookups would compare equal as null.
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
  }
}

// The DLL depends only on Windows' own DLLs, loaded at once or delayed.
TEST(ExportTable, DllImportsOnlyWindowsOwnDlls) {
  // Written in lower case, because the imported names are lowered before the lookup.
  const std::set<std::string> windowsOwn = {"ntdll.dll",    "kernel32.dll", "advapi32.dll",
                                            "user32.dll",   "shell32.dll",  "ole32.dll",
                                            "oleaut32.dll", "msvcrt.dll"};
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr) << "pylix.dll beside the test program";
  std::vector<std::string> imported;
  const IMAGE_DATA_DIRECTORY& direct = dll.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(direct.VirtualAddress, 0u) << "no import directory";
  // The descriptors have no count; an entry whose Name is 0 ends the array.
  for (const auto* entry = dll.at<IMAGE_IMPORT_DESCRIPTOR>(direct.VirtualAddress); entry->Name;
       ++entry) {
    imported.push_back(dll.at<char>(entry->Name));
  }
  const IMAGE_DATA_DIRECTORY& delayed = dll.directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
  // Delayed imports are optional, unlike the direct ones required above, so an absent directory is
  // accepted.
  if (delayed.VirtualAddress) {
    for (const auto* entry = dll.at<IMAGE_DELAYLOAD_DESCRIPTOR>(delayed.VirtualAddress);
         entry->DllNameRVA; ++entry) {
      imported.push_back(dll.at<char>(entry->DllNameRVA));
    }
  }
  // Without this, a walk that found nothing would pass, as the loop below would have nothing to
  // reject.
  EXPECT_FALSE(imported.empty());
  for (std::string name : imported) {
    // Import tables keep the spelling the linker was given, so KERNEL32.dll has to match
    // kernel32.dll. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(windowsOwn.count(name), 1u)
        << "pylix.dll imports " << name << ", which is not one of Windows' own DLLs";
  }
}

}  // namespace
