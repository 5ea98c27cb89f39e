/* torque_level [LEVEL]: sets the Torque level (1 by default) and reads it
   back. Exits with 0 when the level read back is the one set.

   What the levels mean is the service provider's business; pylix passes the
   number through. A failing call ends the program with pylix's structured
   exception (PYLIX_EXCEPTION_CODE); failure_exception.c shows how to catch it. */
#include <stdio.h>
#include <stdlib.h>

#include <objbase.h>
#include <pylix.h>

int main(int argc, char **argv) {
  UINT32 wanted = argc > 1 ? (UINT32)strtoul(argv[1], NULL, 10) : 1;
  UINT32 level = 0;
  UINT32 rebootNeeded = 0;
  UINT32 supported = 0;

  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;

  /* The Torque functions return 1 when the service answers true, else 0. */
  if (!TorqueInit() || !TorqueIsSupport(&supported)) {
    printf("Torque is not available on this board\n");
    CoUninitialize();
    return 1;
  }
  TorqueGetLevel(&level);
  printf("Torque level now: %lu\n", (unsigned long)level);

  if (TorqueCheckReboot(wanted, &rebootNeeded)) {
    printf("level %lu %s a reboot\n", (unsigned long)wanted,
           rebootNeeded ? "needs" : "does not need");
  }
  if (!TorqueSetLevel(wanted)) printf("the service refused level %lu\n", (unsigned long)wanted);

  TorqueGetLevel(&level);
  printf("Torque level read back: %lu\n", (unsigned long)level);

  CoUninitialize();
  return level == wanted ? 0 : 1;
}
