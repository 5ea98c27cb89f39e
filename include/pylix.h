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
 * runs inside the host process's DllMain notifications. Freeing the DLL
 * gives back all it took (TLS slot, per-thread data, memory), so a host may
 * load and free it as often as it likes.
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
 *   MinGW C/C++ (no __try/__except): a vectored exception handler
 *       (AddVectoredExceptionHandler) that copies the parameters and leaves
 *       by longjmp, as examples/failure_exception.c does. Throwing a C++
 *       exception out of a vectored handler ends a MinGW program.
 *   C#: the SDK's binding share/pylix/bindings/dotnet/Pylix.cs throws
 *       Pylix.PylixException (kind, HRESULT, message) in place of the
 *       SEHException that P/Invoke makes of it.
 *   Delphi, Free Pascal: the SDK's unit share/pylix/bindings/pascal/Pylix.pas
 *       raises EPylixError (kind, HRESULT, message) in place of the
 *       EExternalException that the run-time library makes of it.
 *   Python ctypes (WinDLL): OSError naming the code 0xE0504C58 (untested
 *       here; see docs/using-pylix.md).
 * A caller that catches nothing ends as with any unhandled structured
 * exception: the process exits with the code 0xE0504C58 (Windows may show
 * its error report; Wine prints "Unhandled exception 0xe0504c58" and a
 * register dump on standard error).
 * A caller that cannot read the exception's parameters (Python ctypes, for
 * one) gets the same kind, HRESULT and message afterwards from
 * PylixGetLastFailure.
 *
 * Functions: the 43 of the service at ordinals 1 to 43, below by family, and
 * one extension of the library's own, PylixGetLastFailure, at ordinal 44.
 *
 * Order of failures: every call of the 43 (1) makes sure that the service
 * provider runs and has its data ready (PYLIX_FAILURE_NOT_READY once a wait reaches
 * PYLIX_SERVICE_WAIT_TIMEOUT_MS, e.g. when nothing can be started), (2)
 * creates the service's automation object (PYLIX_FAILURE_AUTOMATION, e.g.
 * 0x800401F3 when the class is not registered, CO_E_NOTINITIALIZED without
 * COM on the thread), (3) checks its arguments (PYLIX_FAILURE_CONTRACT) and
 * gives the early answers of the fan and sensor writes, and (4) invokes one
 * method, converts its result and copies any records. So an argument check
 * or an early answer holds only once steps 1 and 2 have succeeded: with the
 * class unregistered a null pointer fails at once as an automation error,
 * and with no service provider to start it fails as not ready after the
 * wait. "Without invoking a method" below means after steps 1 and 2.
 *
 * Booleans: parameters and results declared as PYLIX_BOOL8 are one byte wide;
 * a parameter occupies a 32-bit stack slot of which only the low byte counts.
 *
 * Per function below: what it sends to the service (the method it invokes and
 * the caller's variables that the service reads and writes in place), what it
 * copies into or out of the caller's memory, what it returns, and the
 * failures of its own. Every function can also fail with PYLIX_FAILURE_NOT_READY
 * (the service provider never became ready), PYLIX_FAILURE_AUTOMATION (COM not
 * initialised on the thread, the class not registered, the service not
 * answering, the method failing) and PYLIX_FAILURE_RESOURCE. A by-reference
 * pointer (a pointer to one 32-bit variable) must not be null: a null one is
 * PYLIX_FAILURE_CONTRACT without invoking a method. A function whose result the
 * service gives in a type that does not convert fails with
 * PYLIX_FAILURE_VARIANT ("Invalid variant type conversion"); the result is
 * converted before anything is copied, so the caller's buffers are then
 * unchanged. A copy out of a reply that holds no array fails with
 * PYLIX_FAILURE_VARIANT ("Variant is not an array"), one out of a reply shorter
 * than the copy with PYLIX_FAILURE_CONTRACT, both before any byte is copied.
 * A caller's block shorter than its count claims, so that copying from or
 * into it faults, fails with PYLIX_FAILURE_CONTRACT (E_POINTER) after
 * everything of the call is released: a block to be sent is never sent, a
 * buffer being filled may hold part of the copy.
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

#define PYLIX_FAILURE_MESSAGE_SIZE 512
typedef struct PYLIX_FAILURE_INFO {
  LONG kind;    /* PYLIX_FAILURE_* of the calling thread's last failure */
  LONG hresult; /* its HRESULT */
  char message[PYLIX_FAILURE_MESSAGE_SIZE]; /* its message, NUL-terminated, cut to fit */
} PYLIX_FAILURE_INFO;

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

/* Reads the fan records ("iBREEZE_GetData"). *count goes to the service, which
   leaves the number of records in it. When records is not null,
   *count x PYLIX_FAN_RECORD_SIZE bytes (the count after the call) are copied
   into it; with records null nothing is copied, so a first call learns the
   count. Returns 0, whatever the service answers.
   Fails: count null; records not null and a negative count left in *count. */
PYLIX_API INT32 WINAPI SPAPI_BREEZE_GetData(void *records, INT32 *count);

/* Writes count fan records of PYLIX_FAN_RECORD_SIZE bytes with the option word
   ("iBREEZE_SetData"); records are only read. Returns 1 without invoking a
   method when records is null or count is 0, else the service's result.
   Fails: a negative count, or count x PYLIX_FAN_RECORD_SIZE beyond 2^31 - 2. */
PYLIX_API INT32 WINAPI SPAPI_BREEZE_SetData(const void *records, INT32 count, UINT32 option);

/* ---- Item list, polling and item queries (ordinals 3, 4, 12, 13) ------------ */

/* Reads list listSelector ("iGetList") and returns its number of entries,
   whether or not names are copied. When *nameTable is not null it is an array
   of at least that many pointers, each to a PYLIX_NAME_ENTRY_SIZE-byte buffer
   that receives one name, NUL-padded (a name of 30 characters has no
   terminator); with *nameTable null nothing is copied, so a first call learns
   the count. reserved is never read.
   Fails: nameTable null; *nameTable not null and a negative count, or a null
   pointer among the first count entries of the table (no buffer written). */
PYLIX_API INT32 WINAPI SPAPI_GENERAL_GetList(UINT32 listSelector, char ***nameTable,
                                             UINT32 reserved);

/* Switches the service's data polling for pollingSelector
   ("iActivateDataPolling"); only the low byte of activate counts. Returns the
   service's result. */
PYLIX_API INT32 WINAPI SPAPI_GENERAL_ActivateDataPolling(INT32 pollingSelector,
                                                         PYLIX_BOOL8 activate);

/* Reads an item's value into *currentValue ("iGetItemData"): the variable is
   sent in and holds what the service left in it. Returns the service's
   result, not the value. Fails: currentValue null. */
PYLIX_API INT32 WINAPI SPAPI_GetItemCurrentValue(UINT32 item, INT32 *currentValue);

/* Asks whether the service supports item ("iCheckItemSupport"). Returns 1
   when it does, else 0: a one-byte result, so declare it as one byte. */
PYLIX_API PYLIX_BOOL8 WINAPI SPAPI_CheckItemSupport(UINT32 item);

/* ---- Sensors (ordinals 7-9) ------------------------------------------------- */

/* Reads the sensor records chosen by sensorName ("iSENSOR_GetData");
   sensorName may be null (sent as an empty string). *count goes to the service,
   which leaves the number of records in it; when records is not null,
   *count x PYLIX_SENSOR_RECORD_SIZE bytes (the count after the call) are
   copied into it, whatever the result. Returns the service's result.
   Fails: count null; records not null and a negative count left in *count. */
PYLIX_API INT32 WINAPI SPAPI_SENSOR_GetData(const char *sensorName, void *records, INT32 *count);

/* Writes count sensor records of PYLIX_SENSOR_RECORD_SIZE bytes
   ("iSENSOR_SetData"); records are only read. Returns 3 without invoking a
   method when records is null or count is 0, else the service's result.
   Fails: a negative count, or count x PYLIX_SENSOR_RECORD_SIZE beyond 2^31 - 2. */
PYLIX_API INT32 WINAPI SPAPI_SENSOR_SetData(const void *records, INT32 count);

/* Returns the sensor status word ("iSENSOR_GetStatus"), unsigned: a set top
   bit is part of the word, not a sign. */
PYLIX_API UINT32 WINAPI SPAPI_SENSOR_GetStatus(void);

/* ---- CPU information (ordinals 10, 11) -------------------------------------- */

/* Copies PYLIX_CPU_STATIC_INFO_SIZE bytes of the static CPU information
   ("iCPU_GetCpuStaticInfo") into staticInfo, whatever the result. Returns the
   service's result. Fails: staticInfo null (nothing copied). */
PYLIX_API INT32 WINAPI SPAPI_CPU_GetCpuStaticInfo(void *staticInfo);

/* Copies PYLIX_CPU_DYNAMIC_INFO_SIZE bytes of the dynamic CPU information for
   cpuSelector ("iCPU_GetCpuDynamicInfo") into dynamicInfo, whatever the
   result. Returns the service's result. Fails: dynamicInfo null. */
PYLIX_API INT32 WINAPI SPAPI_CPU_GetCpuDynamicInfo(void *dynamicInfo, UINT32 cpuSelector);

/* ---- Overclocking settings (ordinals 5, 6) and KICK settings (29, 30) ------- */

/* Read the overclocking ("iOC_GetData") or KICK ("iKICK_GetData") records;
   *count and *option go to the service, which leaves the record count and
   option word in them. When records is not null,
   *count x PYLIX_OC_RECORD_SIZE (PYLIX_KICK_RECORD_SIZE) bytes (the count
   after the call) are copied into it, whatever the result; with records null
   nothing is copied. Return the service's result.
   Fail: count or option null; records not null and a negative count left in
   *count. */
PYLIX_API INT32 WINAPI SPAPI_OC_GetData(void *records, INT32 *count, UINT32 *option);
PYLIX_API INT32 WINAPI SPAPI_KICK_GetData(void *records, INT32 *count, UINT32 *option);

/* Write count records with the option word ("iOC_SetData", "iKICK_SetData");
   records are only read. Always call the service, also for count 0 (records
   may then be null). Return the service's result.
   Fail: a negative count, count x 80 beyond 2^31 - 2, or records null with a
   count above 0. */
PYLIX_API INT32 WINAPI SPAPI_OC_SetData(const void *records, INT32 count, UINT32 option);
PYLIX_API INT32 WINAPI SPAPI_KICK_SetData(const void *records, INT32 count, UINT32 option);

/* ---- Chime (ordinals 14-22) ---------------------------------------------------- */

/* Each returns 1 when the service answers true (nonzero), else 0. Pointer
   arguments are sent to the service and hold what it left in them; they must
   not be null. Methods: "iChime_Init", "iChime_IsSupport", "iChime_GetStatus",
   "iChime_SetStatus" (status sent by value). */
PYLIX_API INT32 WINAPI ChimeInit(void);
PYLIX_API INT32 WINAPI ChimeIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI ChimeGetStatus(UINT32 *status);
PYLIX_API INT32 WINAPI ChimeSetStatus(UINT32 status);

/* Copies bufferSize bytes of the information block for selector
   ("iChime_GetInfo", which also receives bufferSize) into buffer, whatever the
   result; value1..value3 are sent in and hold what the service left in them.
   Returns the service's result unchanged.
   Fails: value1, value2 or value3 null; buffer null with bufferSize above 0. */
PYLIX_API INT32 WINAPI ChimeGetInfo(UINT32 selector, void *buffer, UINT32 bufferSize,
                                    UINT32 *value1, UINT32 *value2, UINT32 *value3);

/* Copy PYLIX_CHIME_PLAY_STATUS_SIZE / PYLIX_CHIME_TIME_SETTING_SIZE bytes into
   the record ("iChime_GetPlayStatus", "iChime_GetTimeSetting"), whatever the
   result; return 1 when the service's result is nonzero, else 0.
   Fail: the record pointer null (nothing copied). */
PYLIX_API INT32 WINAPI ChimeGetPlayStatus(void *playStatus);
PYLIX_API INT32 WINAPI ChimeGetTimeSetting(void *timeSetting);

/* Send the record of PYLIX_CHIME_PLAY_STATUS_SIZE / PYLIX_CHIME_TIME_SETTING_SIZE
   bytes ("iChime_SetPlayStatus", "iChime_SetTimeSetting"), which is only read;
   return 1 or 0 as the service answers. Fail: the record pointer null. */
PYLIX_API INT32 WINAPI ChimeSetPlayStatus(const void *playStatus);
PYLIX_API INT32 WINAPI ChimeSetTimeSetting(const void *timeSetting);

/* ---- Torque (ordinals 23-28) ------------------------------------------------- */

/* Each returns 1 when the service answers true (nonzero), else 0. Pointer
   arguments are sent to the service and hold what it left in them (the
   current level in *level); they must not be null. TorqueSetLevel sends level
   by value; TorqueCheckReboot sends selector by value, then *value. Methods:
   "iTQ_Init", "iTQ_GetLevel", "iTQ_SetLevel", "iTQ_IsSupport", "iTQ_CheckOC",
   "iTQ_CheckReboot". */
PYLIX_API INT32 WINAPI TorqueInit(void);
PYLIX_API INT32 WINAPI TorqueGetLevel(UINT32 *level);
PYLIX_API INT32 WINAPI TorqueSetLevel(UINT32 level);
PYLIX_API INT32 WINAPI TorqueIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI TorqueCheckOC(UINT32 *value);
PYLIX_API INT32 WINAPI TorqueCheckReboot(UINT32 selector, UINT32 *value);

/* ---- Doze (ordinals 31-39) ----------------------------------------------------- */

/* Return 1 when the service answers true (nonzero), else 0. *value is sent to
   the service and holds what it left in it; value must not be null. Methods:
   "iDZ_Init", "iDZ_IsSupport", "iDZ_CheckReboot". */
PYLIX_API INT32 WINAPI DozeInit(void);
PYLIX_API INT32 WINAPI DozeIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI DozeCheckReboot(UINT32 *value);

/* Return nothing, whatever the service answers (a result of any type is
   accepted). Only the low byte of on counts. Methods: "iDZ_Enable",
   "iDZ_Disable", "iDZ_Wake", "iDZ_Sleep", "iDZ_Sound", "iDZ_Screen". */
PYLIX_API void WINAPI DozeEnable(void);
PYLIX_API void WINAPI DozeDisable(void);
PYLIX_API void WINAPI DozeWake(void);
PYLIX_API void WINAPI DozeSleep(void);
PYLIX_API void WINAPI DozeSound(PYLIX_BOOL8 on);
PYLIX_API void WINAPI DozeScreen(PYLIX_BOOL8 on);

/* ---- Hush (ordinals 40-43) ----------------------------------------------------- */

/* Return 1 when the service answers true (nonzero), else 0. *value is sent to
   the service and holds what it left in it; value must not be null.
   HushCheckReboot sends selector by value, then *value. Methods:
   "iHS_IsSupport", "iHS_CheckReboot". */
PYLIX_API INT32 WINAPI HushIsSupport(UINT32 *value);
PYLIX_API INT32 WINAPI HushCheckReboot(UINT32 selector, UINT32 *value);

/* Return nothing, whatever the service answers (a result of any type is
   accepted). reserved is never read: "iHS_Sleep", like "iHS_Wake", takes no
   argument. */
PYLIX_API void WINAPI HushWake(void);
PYLIX_API void WINAPI HushSleep(UINT32 reserved);

/* ---- The library's own extension (ordinal 44) -------------------------------- */

/* Copies the calling thread's last failure raised by a pylix function into *failure and returns 1;
   returns 0 (and zero-fills *failure) when the thread has had none. Never raises, never starts the
   service provider, needs no COM. A null failure pointer returns whether there was one. */
PYLIX_API LONG WINAPI PylixGetLastFailure(PYLIX_FAILURE_INFO *failure);

#ifdef __cplusplus
}
#endif

#endif /* PYLIX_H */
