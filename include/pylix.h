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

/* ---- Fan control (ordinals 1, 2) ------------------------------------------- */

/* Reads the fan records. *count goes to the service, which leaves the number of
   records in it. When records is not null, *count x PYLIX_FAN_RECORD_SIZE bytes
   (the count after the call) are copied into it. Returns 0. */
PYLIX_API INT32 WINAPI SPAPI_BREEZE_GetData(void *records, INT32 *count);

/* Writes count fan records with the option word. Returns 1 without calling the
   service when records is null or count is 0, else the service's result. */
PYLIX_API INT32 WINAPI SPAPI_BREEZE_SetData(const void *records, INT32 count, UINT32 option);

/* ---- Item list, polling and item queries (ordinals 3, 4, 12, 13) ------------ */

/* Reads list listSelector and returns its number of entries. When *nameTable
   is not null it is an array of at least that many pointers, each to a
   PYLIX_NAME_ENTRY_SIZE-byte buffer that receives one name, NUL-padded (a name
   of 30 characters has no terminator). reserved is never read. */
PYLIX_API INT32 WINAPI SPAPI_GENERAL_GetList(UINT32 listSelector, char ***nameTable,
                                             UINT32 reserved);

/* Switches the service's data polling; only the low byte of activate counts.
   Returns the service's result. */
PYLIX_API INT32 WINAPI SPAPI_GENERAL_ActivateDataPolling(INT32 pollingSelector,
                                                         PYLIX_BOOL8 activate);

/* Reads an item's value into *currentValue (sent in, left by the service).
   Returns the service's result, not the value. */
PYLIX_API INT32 WINAPI SPAPI_GetItemCurrentValue(UINT32 item, INT32 *currentValue);

/* Returns 1 when the service supports item, else 0: a one-byte result. */
PYLIX_API PYLIX_BOOL8 WINAPI SPAPI_CheckItemSupport(UINT32 item);

/* ---- Sensors (ordinals 7-9) ------------------------------------------------- */

/* Reads the sensor records chosen by sensorName (may be null). The service
   leaves the number of records in *count; when records is not null,
   *count x PYLIX_SENSOR_RECORD_SIZE bytes are copied into it. Returns the
   service's result. */
PYLIX_API INT32 WINAPI SPAPI_SENSOR_GetData(const char *sensorName, void *records, INT32 *count);

/* Writes count sensor records. Returns 3 without calling the service when
   records is null or count is 0, else the service's result. */
PYLIX_API INT32 WINAPI SPAPI_SENSOR_SetData(const void *records, INT32 count);

/* Returns the sensor status word. */
PYLIX_API UINT32 WINAPI SPAPI_SENSOR_GetStatus(void);

/* ---- CPU information (ordinals 10, 11) -------------------------------------- */

/* Copies PYLIX_CPU_STATIC_INFO_SIZE bytes into staticInfo. Returns the
   service's result. */
PYLIX_API INT32 WINAPI SPAPI_CPU_GetCpuStaticInfo(void *staticInfo);

/* Copies PYLIX_CPU_DYNAMIC_INFO_SIZE bytes for cpuSelector into dynamicInfo.
   Returns the service's result. */
PYLIX_API INT32 WINAPI SPAPI_CPU_GetCpuDynamicInfo(void *dynamicInfo, UINT32 cpuSelector);

/* ---- Overclocking settings (ordinals 5, 6) and KICK settings (29, 30) ------- */

/* Reads the records; *count and *option go to the service, which leaves the
   record count and option word in them. When records is not null,
   *count x PYLIX_OC_RECORD_SIZE (PYLIX_KICK_RECORD_SIZE) bytes are copied into
   it. Returns the service's result. */
PYLIX_API INT32 WINAPI SPAPI_OC_GetData(void *records, INT32 *count, UINT32 *option);
PYLIX_API INT32 WINAPI SPAPI_KICK_GetData(void *records, INT32 *count, UINT32 *option);

/* Writes count records with the option word; always calls the service, also
   for count 0 (records may then be null). Returns the service's result. */
PYLIX_API INT32 WINAPI SPAPI_OC_SetData(const void *records, INT32 count, UINT32 option);
PYLIX_API INT32 WINAPI SPAPI_KICK_SetData(const void *records, INT32 count, UINT32 option);

/* ---- Chime (ordinals 14-22) ---------------------------------------------------- */

/* Each returns 1 when the service answers true (nonzero), else 0. Pointer
   arguments are sent to the service and hold what it left in them. */
PYLIX_API INT32 WINAPI ChimeInit(void);
PYLIX_API INT32 WINAPI ChimeIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI ChimeGetStatus(UINT32 *status);
PYLIX_API INT32 WINAPI ChimeSetStatus(UINT32 status);

/* Copies bufferSize bytes of the information block for selector into buffer;
   value1..value3 hold what the service left in them. Returns the service's
   result unchanged. */
PYLIX_API INT32 WINAPI ChimeGetInfo(UINT32 selector, void *buffer, UINT32 bufferSize,
                                    UINT32 *value1, UINT32 *value2, UINT32 *value3);

/* Copy PYLIX_CHIME_PLAY_STATUS_SIZE / PYLIX_CHIME_TIME_SETTING_SIZE bytes into
   the record; return 1 when the service's result is nonzero, else 0. */
PYLIX_API INT32 WINAPI ChimeGetPlayStatus(void *playStatus);
PYLIX_API INT32 WINAPI ChimeGetTimeSetting(void *timeSetting);

/* Send the record; return 1 or 0 as the service answers. */
PYLIX_API INT32 WINAPI ChimeSetPlayStatus(const void *playStatus);
PYLIX_API INT32 WINAPI ChimeSetTimeSetting(const void *timeSetting);

/* ---- Torque (ordinals 23-28) ------------------------------------------------- */

/* Each returns 1 when the service answers true (nonzero), else 0. */
PYLIX_API INT32 WINAPI TorqueInit(void);
PYLIX_API INT32 WINAPI TorqueGetLevel(UINT32 *level);
PYLIX_API INT32 WINAPI TorqueSetLevel(UINT32 level);
PYLIX_API INT32 WINAPI TorqueIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI TorqueCheckOC(UINT32 *value);
PYLIX_API INT32 WINAPI TorqueCheckReboot(UINT32 selector, UINT32 *value);

/* ---- Doze (ordinals 31-39) ----------------------------------------------------- */

/* Return 1 when the service answers true (nonzero), else 0. */
PYLIX_API INT32 WINAPI DozeInit(void);
PYLIX_API INT32 WINAPI DozeIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI DozeCheckReboot(UINT32 *value);

/* Return nothing, whatever the service answers. Only the low byte of on counts. */
PYLIX_API void WINAPI DozeEnable(void);
PYLIX_API void WINAPI DozeDisable(void);
PYLIX_API void WINAPI DozeWake(void);
PYLIX_API void WINAPI DozeSleep(void);
PYLIX_API void WINAPI DozeSound(PYLIX_BOOL8 on);
PYLIX_API void WINAPI DozeScreen(PYLIX_BOOL8 on);

/* ---- Hush (ordinals 40-43) ----------------------------------------------------- */

/* Return 1 when the service answers true (nonzero), else 0. */
PYLIX_API INT32 WINAPI HushIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI HushCheckReboot(UINT32 selector, UINT32 *value);

/* Return nothing, whatever the service answers. reserved is never read. */
PYLIX_API void WINAPI HushWake(void);
PYLIX_API void WINAPI HushSleep(UINT32 reserved);

#ifdef __cplusplus
}
#endif

#endif /* PYLIX_H */
