/* read_sensors_and_fans [SENSOR_NAME]: reads the sensor records chosen by
   SENSOR_NAME (all of them for an empty name, the default) and every fan
   record, and prints them.

   The layout of the records belongs to the service provider; pylix only
   knows their sizes. This program prints the first bytes of each record as
   hex and as text. A failing call ends the program with pylix's structured
   exception (PYLIX_EXCEPTION_CODE); failure_exception.c shows how to catch it. */
#include <stdio.h>
#include <stdlib.h>

#include <objbase.h>
#include <pylix.h>

#define SHOWN_BYTES 16

static void PrintRecords(const char *what, const unsigned char *records, INT32 count,
                         unsigned recordSize) {
  INT32 i;
  int byte;
  printf("%s: %ld records of %u bytes\n", what, (long)count, recordSize);
  for (i = 0; i < count; ++i) {
    const unsigned char *record = records + (size_t)i * recordSize;
    printf("  %3ld:", (long)i);
    for (byte = 0; byte < SHOWN_BYTES; ++byte) printf(" %02X", record[byte]);
    printf("  ");
    for (byte = 0; byte < SHOWN_BYTES; ++byte) {
      putchar(record[byte] >= 0x20 && record[byte] < 0x7F ? record[byte] : '.');
    }
    putchar('\n');
  }
}

int main(int argc, char **argv) {
  const char *sensorName = argc > 1 ? argv[1] : "";
  INT32 count = 0;
  unsigned char *records;

  /* Every thread that calls pylix initialises COM itself; pylix never does. */
  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;

  /* A first call without a buffer leaves the number of records in count; the
     second, with a buffer of that many records, copies them. The board's
     sensors and fans do not change between the two calls. */
  SPAPI_SENSOR_GetData(sensorName, NULL, &count);
  records = malloc((size_t)count * PYLIX_SENSOR_RECORD_SIZE + 1);
  if (!records) return 1;
  SPAPI_SENSOR_GetData(sensorName, records, &count);
  PrintRecords("sensors", records, count, PYLIX_SENSOR_RECORD_SIZE);
  free(records);

  count = 0;
  SPAPI_BREEZE_GetData(NULL, &count);
  records = malloc((size_t)count * PYLIX_FAN_RECORD_SIZE + 1);
  if (!records) return 1;
  SPAPI_BREEZE_GetData(records, &count);
  PrintRecords("fans", records, count, PYLIX_FAN_RECORD_SIZE);
  free(records);

  CoUninitialize();
  return 0;
}
