/* Links every pylix export through an import library, then checks what the
   loader made of it: the program imports from pylix.dll exactly the exports
   of the export table, each resolved to the export of that name and ordinal.
   Needs no C runtime, so that it also links with an MSVC-style linker and
   nothing but pylix.lib and Windows' own import libraries. */
#include <pylix.h>

typedef struct ExportRow {
  WORD ordinal;
  const char *name;
  const void *reference; /* Makes the linker import the function. */
} ExportRow;

#define PYLIX_EXPORT(ordinal, name, bytes) {ordinal, #name, (const void *)name},
static const ExportRow kExports[] = {
#include "core/export_table.h"
};
#undef PYLIX_EXPORT
#define EXPORT_COUNT (sizeof kExports / sizeof kExports[0])

static char line[256];

static void Print(void) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, lstrlenA(line), &written, NULL);
}

static const ExportRow *FindRow(const char *name) {
  unsigned i;
  for (i = 0; i < EXPORT_COUNT; ++i) {
    if (lstrcmpA(kExports[i].name, name) == 0) return &kExports[i];
  }
  return NULL;
}

/* This program's import descriptor for pylix.dll. */
static const IMAGE_IMPORT_DESCRIPTOR *PylixImports(const BYTE *base) {
  const IMAGE_NT_HEADERS *nt =
      (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY *directory =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const IMAGE_IMPORT_DESCRIPTOR *import =
      (const IMAGE_IMPORT_DESCRIPTOR *)(base + directory->VirtualAddress);
  for (; import->Name; ++import) {
    if (lstrcmpiA((const char *)(base + import->Name), "pylix.dll") == 0) return import;
  }
  return NULL;
}

static int ImportCheck(void) {
  const BYTE *base = (const BYTE *)GetModuleHandleA(NULL);
  HMODULE dll = GetModuleHandleA("pylix.dll");
  const IMAGE_IMPORT_DESCRIPTOR *import = PylixImports(base);
  const IMAGE_THUNK_DATA *names;
  const IMAGE_THUNK_DATA *resolved;
  unsigned imported = 0;
  int failures = 0;

  if (!dll || !import) {
    lstrcpyA(line, "pylix.dll is not imported\r\n");
    Print();
    return 1;
  }
  names = (const IMAGE_THUNK_DATA *)(base + import->OriginalFirstThunk);
  resolved = (const IMAGE_THUNK_DATA *)(base + import->FirstThunk);
  for (; names->u1.AddressOfData; ++names, ++resolved, ++imported) {
    const char *name;
    const ExportRow *row;
    const void *address = (const void *)resolved->u1.Function;
    if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
      wsprintfA(line, "import by ordinal %u only\r\n", (unsigned)IMAGE_ORDINAL(names->u1.Ordinal));
      Print();
      ++failures;
      continue;
    }
    name = (const char *)((const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name;
    row = FindRow(name);
    if (!row || address != (const void *)GetProcAddress(dll, row->name) ||
        address != (const void *)GetProcAddress(dll, MAKEINTRESOURCEA(row->ordinal))) {
      wsprintfA(line, "%s: resolved to %p, which is not that export\r\n", name, address);
      Print();
      ++failures;
    }
  }
  if (imported != EXPORT_COUNT) {
    wsprintfA(line, "%u imports from pylix.dll, the export table has %u\r\n", imported,
              (unsigned)EXPORT_COUNT);
    Print();
    ++failures;
  }
  wsprintfA(line, "%u imports from pylix.dll checked, %d wrong\r\n", imported, failures);
  Print();
  return failures;
}

/* The entry point when linked without a C runtime. */
void ImportCheckEntry(void) { ExitProcess(ImportCheck() == 0 ? 0 : 1); }
