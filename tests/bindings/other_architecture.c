/* A DLL of the other architecture than the build's, named pylix.dll, for the
   bindings' loading tests: what a program finds when the wrong one of the
   two pylix.dll files was put beside it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
