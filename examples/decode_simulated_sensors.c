/* decode_simulated_sensors: reads every sensor record and, when the service
   provider is pylix's simulator, decodes each with the simulated board's
   layout (pylix_simulated_board.h) and prints name, kind, reading and alarm.

   The records' layouts belong to the service provider; the only ones pylix
   ships are its simulator's. So the program first asks for the CPU static
   information and decodes nothing unless its name is PYLIX_SIM_CPU_NAME
   (exit status 3 then). Any failing call ends the program with pylix's
   structured exception; failure_exception.c shows how to catch it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <objbase.h>
#include <pylix.h>
#include <pylix_simulated_board.h>

/* Room for the count a first call gave, and more: pylix copies as many
   records as the count the service leaves, and that count may have grown
   since the first call. */
static INT32 RoomFor(INT32 count) { return count * 2 + 16; }

/* Reads every sensor record into a new buffer (free it); NULL when the count
   keeps outgrowing the buffer. */
static PYLIX_SIM_SENSOR_RECORD *ReadSensors(INT32 *count) {
  int reads;
  INT32 told = 0;
  SPAPI_SENSOR_GetData("", NULL, &told);
  for (reads = 0; reads < 4 && told > 0; ++reads) {
    const INT32 room = RoomFor(told);
    PYLIX_SIM_SENSOR_RECORD *sensors = calloc((size_t)room, sizeof *sensors);
    if (!sensors) return NULL;
    *count = told;
    SPAPI_SENSOR_GetData("", sensors, count);
    if (*count <= room) return sensors;
    told = *count; /* It grew past the room: read again into a larger one. */
    free(sensors);
  }
  *count = 0;
  return told > 0 ? NULL : calloc(1, sizeof(PYLIX_SIM_SENSOR_RECORD));
}

static const char *KindName(UINT32 kind) {
  /* clang-format off */
  switch (kind) {
    case PYLIX_SIM_SENSOR_TEMPERATURE: return "temperature";
    case PYLIX_SIM_SENSOR_VOLTAGE: return "voltage";
    case PYLIX_SIM_SENSOR_FAN_SPEED: return "fan speed";
    default: return "?";
  }
  /* clang-format on */
}

static const char *AlarmName(const PYLIX_SIM_SENSOR_RECORD *sensor) {
  if (!sensor->alarmEnabled) return "alarm off";
  if (sensor->status & PYLIX_SIM_SENSOR_BELOW_LIMIT) return "BELOW its alarm range";
  if (sensor->status & PYLIX_SIM_SENSOR_ABOVE_LIMIT) return "ABOVE its alarm range";
  return "within its alarm range";
}

int main(void) {
  PYLIX_SIM_CPU_STATIC_INFO cpu;
  PYLIX_SIM_SENSOR_RECORD *sensors;
  INT32 count = 0, i;

  /* Every thread that calls pylix initialises COM itself; pylix never does. */
  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;

  memset(&cpu, 0, sizeof cpu);
  SPAPI_CPU_GetCpuStaticInfo(&cpu);
  if (strncmp(cpu.name, PYLIX_SIM_CPU_NAME, sizeof cpu.name) != 0) {
    printf(
        "the service provider is not pylix's simulator: its records' layouts are its own, "
        "so nothing is decoded\n");
    CoUninitialize();
    return 3;
  }

  sensors = ReadSensors(&count);
  if (!sensors) return 1;
  printf("decoded %ld sensors of the simulated board (%s)\n", (long)count, cpu.name);
  for (i = 0; i < count; ++i) {
    const PYLIX_SIM_SENSOR_RECORD *sensor = &sensors[i];
    const double divisor = sensor->divisor ? sensor->divisor : 1;
    printf("  %2lu %-14.32s %-11s %10.3f %-3.8s (%s, %s)\n", (unsigned long)sensor->index,
           sensor->name, KindName(sensor->kind), sensor->value / divisor, sensor->unit,
           sensor->location, AlarmName(sensor));
  }
  free(sensors);
  CoUninitialize();
  return 0;
}
