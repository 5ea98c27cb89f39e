/*
 * pylix.h - flat C interface to the board's hardware-monitoring and tuning service.
 *
 * Every function makes sure that the service provider process runs and has its
 * data ready (starting it from the registry value HKLM\SOFTWARE\Tavmor\PYLIX
 * "EXEPATH" when it does not run), creates the service's automation object,
 * invokes one method, copies any block of records and releases everything.
 * The library keeps no state between calls.
 *
 * Threads: COM must be initialised on every thread that calls a function
 * (CoInitializeEx, any apartment); the library never initialises COM itself.
 *
 * Loading: loading pylix.dll does no work. The first call starts the service
 * provider when needed and waits until it is ready (at most
 * PYLIX_SERVICE_WAIT_TIMEOUT_MS for each wait), so no loader-lock work ever
 * runs inside the host process's DllMain notifications.
 *
 * Failures: a function never returns an error code for a failure. It frees
 * everything it made and then raises a structured exception with the code
 * PYLIX_EXCEPTION_CODE (non-continuable) and three parameters:
 *   ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND]    one of PYLIX_FAILURE_*
 *   ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT] the HRESULT behind it
 *   ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE] const char *, an
 *       English message; it stays valid until the same thread calls into the
 *       library again.
 * How callers catch it:
 *   C/C++ (MSVC): __try { ... } __except (pylix_filter(GetExceptionInformation())) { ... }
 *       where the filter tests ExceptionRecord->ExceptionCode == PYLIX_EXCEPTION_CODE
 *       and returns EXCEPTION_EXECUTE_HANDLER.
 *   MinGW C/C++: AddVectoredExceptionHandler, or __try1/__except1, see docs.
 *   C#: P/Invoke surfaces it as System.Runtime.InteropServices.SEHException;
 *       its ErrorCode is PYLIX_EXCEPTION_CODE as a signed int.
 *   Python ctypes (WinDLL): OSError whose winerror/str names the code 0xE0504C58.
 *   Delphi: EExternalException (ExceptionRecord^.ExceptionCode).
 * A caller that catches nothing sees an unhandled exception, as with any
 * structured exception.
 *
 * Booleans: parameters and results declared as PYLIX_BOOL8 are one byte wide;
 * a parameter occupies a 32-bit stack slot of which only the low byte counts.
 */
#ifndef PYLIX_H
#define PYLIX_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PYLIX_BUILDING)
#define PYLIX_API
#else
#define PYLIX_API __declspec(dllimport)
#endif

/* ---- Failure reporting ---------------------------------------------------- */

#define PYLIX_EXCEPTION_CODE 0xE0504C58UL

#define PYLIX_EXCEPTION_PARAM_KIND 0
#define PYLIX_EXCEPTION_PARAM_HRESULT 1
#define PYLIX_EXCEPTION_PARAM_MESSAGE 2
#define PYLIX_EXCEPTION_PARAM_COUNT 3

/* COM failed: object creation, method lookup or the invocation itself. */
#define PYLIX_FAILURE_AUTOMATION 1
/* A VARIANT operation failed: array creation, array lock, result conversion. */
#define PYLIX_FAILURE_VARIANT 2
/* The service provider did not signal readiness within the wait bound. */
#define PYLIX_FAILURE_NOT_READY 3
/* An argument or the service's reply broke the call's contract (null pointer,
   negative or oversized count, reply array shorter than the copy); nothing was
   copied. */
#define PYLIX_FAILURE_CONTRACT 4
/* The registry value EXEPATH exists but cannot be read as a string. */
#define PYLIX_FAILURE_CONFIGURATION 5
/* Memory or another resource of the calling process ran out. */
#define PYLIX_FAILURE_RESOURCE 6

/* Bound on each wait for the service provider (its start, its data). */
#define PYLIX_SERVICE_WAIT_TIMEOUT_MS 30000

/* ---- Record sizes (bytes); layouts belong to the service provider ---------- */

#define PYLIX_NAME_ENTRY_SIZE 30
#define PYLIX_FAN_RECORD_SIZE 80
#define PYLIX_OC_RECORD_SIZE 80
#define PYLIX_KICK_RECORD_SIZE 80
#define PYLIX_SENSOR_RECORD_SIZE 136
#define PYLIX_CPU_STATIC_INFO_SIZE 60
#define PYLIX_CPU_DYNAMIC_INFO_SIZE 152
#define PYLIX_CHIME_PLAY_STATUS_SIZE 24
#define PYLIX_CHIME_TIME_SETTING_SIZE 12

typedef unsigned char PYLIX_BOOL8;

/* ---- Fan control ------------------------------------------------------------ */

/* Reads the fan records. *count goes to the service, which leaves the number of
   records in it. When records is not null, *count x PYLIX_FAN_RECORD_SIZE bytes
   (the count after the call) are copied into it. Returns 0. */
PYLIX_API INT32 WINAPI SPAPI_BREEZE_GetData(void *records, INT32 *count);

/* Writes count fan records with the option word. Returns 1 without calling the
   service when records is null or count is 0, else the service's result. */
PYLIX_API INT32 WINAPI SPAPI_BREEZE_SetData(const void *records, INT32 count, UINT32 option);

#ifdef __cplusplus
}
#endif

#endif /* PYLIX_H */
