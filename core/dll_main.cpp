#include <windows.h>

// Loading does no work: starting the service provider means reading the
// registry, starting a process, perhaps a message box and waiting on another
// process, none of which is safe under the loader lock. Every export runs the
// start-up check as its first step instead.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
