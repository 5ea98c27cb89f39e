/* pylix.h as a C89 caller includes it (built with -std=c90 -pedantic-errors
   -Werror): the constants are integer constant expressions, the failure's
   parameters are reachable, and every prototype is declared. */
#include <pylix.h>
#include <pylix_simulated_board.h>

/* C89 takes nothing but integer constant expressions as bounds of these arrays, so a size macro
   that needs a run-time value stops the build here. Static storage also leaves the buffers zeroed.
   The fan and name buffers have one row per record, while the sensor buffer is a flat run of four
   records. */
static char g_fanRecords[8][PYLIX_FAN_RECORD_SIZE];
static char g_sensorRecords[4 * PYLIX_SENSOR_RECORD_SIZE];
static char g_names[16][PYLIX_NAME_ENTRY_SIZE];
static BYTE g_cpuStatic[PYLIX_CPU_STATIC_INFO_SIZE];
static BYTE g_cpuDynamic[PYLIX_CPU_DYNAMIC_INFO_SIZE];
static BYTE g_playStatus[PYLIX_CHIME_PLAY_STATUS_SIZE];
static BYTE g_timeSetting[PYLIX_CHIME_TIME_SETTING_SIZE];
static BYTE g_ocRecords[PYLIX_OC_RECORD_SIZE];
static BYTE g_kickRecords[PYLIX_KICK_RECORD_SIZE];

LONG CALLBACK HeaderC89OnFailure(EXCEPTION_POINTERS *pointers) {
  const EXCEPTION_RECORD *record = pointers->ExceptionRecord;
  const char *message;
  HRESULT hr;
  /* The order matters: the parameters have pylix's meaning only under pylix's own code, and
     NumberParameters has to cover the kind, HRESULT and message slots before any of them is read.
     The kind is unsigned, so the one upper bound also turns away what would be a negative number. */
  if (record->ExceptionCode != PYLIX_EXCEPTION_CODE ||
      record->NumberParameters < PYLIX_EXCEPTION_PARAM_COUNT ||
      record->ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND] > PYLIX_FAILURE_RESOURCE) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  /* ExceptionInformation holds pointer-sized values. Narrowing to HRESULT keeps the low 32 bits,
     so 0x80004005 comes out negative again and FAILED sees it as a failure. */
  hr = (HRESULT)record->ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT];
  message = (const char *)record->ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE];
  return message && FAILED(hr) ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

/* Calls through every family's prototype; compiled, never run. */
int HeaderC89Calls(void) {
  INT32 count = 8;
  UINT32 option = 0;
  UINT32 value = 0;
  char *table[16];
  /* The list call takes the address of a char ** variable. The address of table itself would have
     the type pointer to array of 16, which does not match. */
  char **names = table;
  INT32 total = 0;
  int i;
  const PYLIX_SIM_SENSOR_RECORD *sensor;
  for (i = 0; i < 16; ++i) table[i] = g_names[i];

  total += SPAPI_BREEZE_GetData(g_fanRecords, &count);
  total += SPAPI_BREEZE_SetData(g_fanRecords, count, option);
  total += SPAPI_GENERAL_GetList(0, &names, 0);
  total += SPAPI_GENERAL_ActivateDataPolling(0, (PYLIX_BOOL8)1);
  total += SPAPI_GetItemCurrentValue(0, &count);
  total += SPAPI_CheckItemSupport(0) ? 1 : 0;
  total += SPAPI_SENSOR_GetData("", g_sensorRecords, &count);
  total += SPAPI_SENSOR_SetData(g_sensorRecords, count);
  total += (INT32)SPAPI_SENSOR_GetStatus();
  total += SPAPI_CPU_GetCpuStaticInfo(g_cpuStatic);
  total += SPAPI_CPU_GetCpuDynamicInfo(g_cpuDynamic, 0);
  total += SPAPI_OC_GetData(g_ocRecords, &count, &option);
  total += SPAPI_OC_SetData(g_ocRecords, count, option);
  total += SPAPI_KICK_GetData(g_kickRecords, &count, &option);
  total += SPAPI_KICK_SetData(g_kickRecords, count, option);
  total += ChimeInit() + ChimeIsSupport(&value) + ChimeGetStatus(&value) + ChimeSetStatus(value);
  total += ChimeGetInfo(0, g_playStatus, sizeof g_playStatus, &value, &value, &value);
  total += ChimeGetPlayStatus(g_playStatus) + ChimeSetPlayStatus(g_playStatus);
  total += ChimeGetTimeSetting(g_timeSetting) + ChimeSetTimeSetting(g_timeSetting);
  total += TorqueInit() + TorqueGetLevel(&value) + TorqueSetLevel(value);
  total += TorqueIsSupport(&value) + TorqueCheckOC(&value) + TorqueCheckReboot(0, &value);
  total += DozeInit() + DozeIsSupport(&value) + DozeCheckReboot(&value);
  DozeEnable();
  DozeDisable();
  DozeWake();
  DozeSleep();
  DozeSound((PYLIX_BOOL8)1);
  DozeScreen((PYLIX_BOOL8)0);
  total += HushIsSupport(&value) + HushCheckReboot(0, &value);
  HushWake();
  HushSleep(0);
  sensor = (const PYLIX_SIM_SENSOR_RECORD *)g_sensorRecords;
  /* A divisor of 0 counts as 1, which avoids a division by zero on a zeroed record. A value of
     12345 with a divisor of 1000 adds 12. */
  total += sensor->value / (sensor->divisor ? sensor->divisor : 1);
  total += (sensor->status & PYLIX_SIM_SENSOR_ABOVE_LIMIT) ? 1 : 0;
  return total;
}
