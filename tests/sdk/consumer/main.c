/* pylix_consumer EXPECTED_VERSION: prints the version of the pylix.dll it
   loaded and the number of fans that pylix reads from the service; fails
   when the version differs or no fan is read. */
#include <stdio.h>
#include <string.h>

#include <objbase.h>

#include <pylix.h>

/* In fans.cpp: C++ calling the C interface. */
extern int ReadFanCount(void);

/* Writes the loaded pylix.dll's file version as "major.minor.patch". */
static int LoadedDllVersion(char *version, size_t capacity) {
  char path[MAX_PATH];
  DWORD ignored = 0;
  DWORD size;
  void *block;
  VS_FIXEDFILEINFO *info = NULL;
  UINT infoSize = 0;
  int ok = 0;

  if (!GetModuleFileNameA(GetModuleHandleA("pylix.dll"), path, sizeof path)) return 0;
  size = GetFileVersionInfoSizeA(path, &ignored);
  block = size ? HeapAlloc(GetProcessHeap(), 0, size) : NULL;
  if (block && GetFileVersionInfoA(path, 0, size, block) &&
      VerQueryValueA(block, "\\", (void **)&info, &infoSize) && infoSize >= sizeof *info) {
    ok = snprintf(version, capacity, "%lu.%lu.%lu", (unsigned long)HIWORD(info->dwFileVersionMS),
                  (unsigned long)LOWORD(info->dwFileVersionMS),
                  (unsigned long)HIWORD(info->dwFileVersionLS)) > 0;
  }
  if (block) HeapFree(GetProcessHeap(), 0, block);
  return ok;
}

int main(int argc, char **argv) {
  char version[32];
  int fans;
  if (argc != 2) {
    fprintf(stderr, "usage: pylix_consumer EXPECTED_VERSION\n");
    return 2;
  }
  if (!LoadedDllVersion(version, sizeof version)) {
    fprintf(stderr, "pylix.dll has no version resource\n");
    return 1;
  }
  printf("pylix.dll version %s\n", version);
  if (strcmp(version, argv[1]) != 0) {
    fprintf(stderr, "expected version %s\n", argv[1]);
    return 1;
  }
  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;
  fans = ReadFanCount();
  printf("fans: %d\n", fans);
  CoUninitialize();
  return fans > 0 ? 0 : 1;
}
