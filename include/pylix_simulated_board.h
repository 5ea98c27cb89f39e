/*
 * pylix_simulated_board.h - record layouts and words of pylix's SIMULATED
 * service provider (pylix_simulator.exe).
 *
 * The layouts of the records that cross pylix's interface belong to the
 * board's service provider; pylix copies them whole and never reads a field.
 * This header describes the layouts that pylix's own simulator uses, for
 * programs developed and tested against the simulator. They are NOT the
 * layouts of any real board: a real service provider defines its own, and
 * decoding its records with these gives nonsense.
 *
 * Telling the simulator: its CPU static information record
 * (SPAPI_CPU_GetCpuStaticInfo) holds PYLIX_SIM_CPU_NAME in its name field.
 * Check that before decoding any other record with these layouts.
 *
 * Every record is packed, little-endian, and exactly as long as the size that
 * pylix.h gives for it; texts are 8-bit, NUL-padded, and NUL-terminated within
 * their field. Fields marked "writable" are taken from a SetData block; every
 * other field of a written record is ignored. The rules the simulated features
 * follow (which call must come first, what each word means) are in the
 * simulated board's page of the documentation (simulated-board.md).
 */
#ifndef PYLIX_SIMULATED_BOARD_H
#define PYLIX_SIMULATED_BOARD_H

#include <pylix.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name in the simulator's CPU static information record. */
#define PYLIX_SIM_CPU_NAME "Simulated 8-Core Processor"

#pragma pack(push, 1)

/* ---- Fans ("iBREEZE_GetData" / "iBREEZE_SetData") -------------------------- */

/* PYLIX_SIM_FAN_RECORD.mode */
#define PYLIX_SIM_FAN_AUTO 0   /* duty follows the temperature source along the curve */
#define PYLIX_SIM_FAN_MANUAL 1 /* duty is dutyPercent */
#define PYLIX_SIM_FAN_FULL 2   /* duty is 100 % */

/* PYLIX_SIM_FAN_RECORD.flags */
#define PYLIX_SIM_FAN_FLAG_PRESENT 0x1u      /* a fan is connected (its speed reads) */
#define PYLIX_SIM_FAN_FLAG_CONTROLLABLE 0x2u /* its duty can be set */

/* SPAPI_BREEZE_SetData option word */
#define PYLIX_SIM_FAN_WRITE_APPLY 0         /* validate and store */
#define PYLIX_SIM_FAN_WRITE_VALIDATE_ONLY 1 /* validate only; store nothing */

/* One fan, PYLIX_FAN_RECORD_SIZE (80) bytes. */
typedef struct PYLIX_SIM_FAN_RECORD {
  char name[32];            /* "CPU Fan", ... */
  UINT32 index;             /* position in the fan list; selects the fan on write */
  UINT32 speedRpm;          /* current speed */
  UINT32 dutyPercent;       /* writable: duty in manual mode; reads the duty in effect */
  UINT32 mode;              /* writable: PYLIX_SIM_FAN_AUTO, _MANUAL or _FULL */
  UINT32 minDutyPercent;    /* writable: lower duty limit in auto mode */
  UINT32 maxDutyPercent;    /* writable: upper duty limit in auto mode */
  UINT32 temperatureSource; /* writable: index of the temperature sensor auto mode follows */
  INT32 curveLowMilliC;     /* writable: at or below this temperature auto mode runs minDuty */
  INT32 curveHighMilliC;    /* writable: at or above it auto mode runs maxDuty */
  UINT32 maxSpeedRpm;       /* speed at 100 % duty */
  UINT32 flags;             /* PYLIX_SIM_FAN_FLAG_* */
  UINT8 reserved[4];
} PYLIX_SIM_FAN_RECORD;

/* ---- Name lists ("iGetList") and polling ("iActivateDataPolling") ----------- */

/* SPAPI_GENERAL_GetList selectors. Entry i of a list is PYLIX_NAME_ENTRY_SIZE
   bytes of 8-bit text, NUL-padded; an item's number is its entry's position. */
#define PYLIX_SIM_LIST_SENSORS 0 /* every sensor, in sensor index order */
#define PYLIX_SIM_LIST_FANS 1    /* every fan, in fan index order */
#define PYLIX_SIM_LIST_ITEMS 2   /* every monitored item: the sensors, then the CPU items */

/* SPAPI_GENERAL_ActivateDataPolling selectors: which readings move. */
#define PYLIX_SIM_POLL_ALL 0
#define PYLIX_SIM_POLL_SENSORS 1 /* temperatures, voltages and fan speeds */
#define PYLIX_SIM_POLL_CPU 2     /* core clocks, loads, temperatures, voltages and power */

/* ---- Sensors ("iSENSOR_GetData" / "iSENSOR_SetData" / "iSENSOR_GetStatus") -- */

/* PYLIX_SIM_SENSOR_RECORD.kind */
#define PYLIX_SIM_SENSOR_TEMPERATURE 1
#define PYLIX_SIM_SENSOR_VOLTAGE 2
#define PYLIX_SIM_SENSOR_FAN_SPEED 3

/* PYLIX_SIM_SENSOR_RECORD.status bits */
#define PYLIX_SIM_SENSOR_BELOW_LIMIT 0x1u
#define PYLIX_SIM_SENSOR_ABOVE_LIMIT 0x2u

/* SPAPI_SENSOR_GetStatus word: bit i (i < 30) is set while sensor i is in
   alarm; the top bits tell which readings are being polled. */
#define PYLIX_SIM_STATUS_CPU_POLLING 0x40000000u
#define PYLIX_SIM_STATUS_SENSOR_POLLING 0x80000000u

/* One sensor, PYLIX_SENSOR_RECORD_SIZE (136) bytes. */
typedef struct PYLIX_SIM_SENSOR_RECORD {
  char name[32];       /* "CPU Package", ...; selects the sensor on write with index */
  char unit[8];        /* "C", "V", "RPM": the unit of value / divisor */
  char location[32];   /* "CPU", "Board", "Case", "Memory", "Storage" */
  UINT32 index;        /* position in the sensor list */
  UINT32 kind;         /* PYLIX_SIM_SENSOR_TEMPERATURE, _VOLTAGE or _FAN_SPEED */
  INT32 value;         /* current reading, raw (m°C, mV, rpm) */
  INT32 divisor;       /* value / divisor is the reading in unit */
  INT32 nominal;       /* expected reading, raw (0 for fan speeds) */
  INT32 minimum;       /* lowest reading the service has taken, raw */
  INT32 maximum;       /* highest reading the service has taken, raw */
  INT32 alarmLow;      /* writable: the alarm's lower limit, raw */
  INT32 alarmHigh;     /* writable: the alarm's upper limit, raw */
  UINT32 alarmEnabled; /* writable: 0 or 1 */
  UINT32 status;       /* PYLIX_SIM_SENSOR_BELOW_LIMIT | _ABOVE_LIMIT, while the alarm is enabled */
  UINT8 reserved[20];
} PYLIX_SIM_SENSOR_RECORD;

/* ---- CPU ("iCPU_GetCpuStaticInfo" / "iCPU_GetCpuDynamicInfo") --------------- */

/* The processor, PYLIX_CPU_STATIC_INFO_SIZE (60) bytes. */
typedef struct PYLIX_SIM_CPU_STATIC_INFO {
  char name[32]; /* PYLIX_SIM_CPU_NAME */
  UINT32 coreCount;
  UINT32 threadCount;
  UINT32 baseClockMhz;
  UINT32 boostClockMhz;
  UINT32 busClockKhz;
  UINT32 l3CacheKb;
  UINT32 tdpWatts;
} PYLIX_SIM_CPU_STATIC_INFO;

/* One core (the selector is the core's index), PYLIX_CPU_DYNAMIC_INFO_SIZE
   (152) bytes. */
typedef struct PYLIX_SIM_CPU_DYNAMIC_INFO {
  char label[16]; /* "Core 0", ... */
  UINT32 core;    /* the selector */
  UINT32 clockKhz;
  UINT32 multiplierX100; /* clockKhz / busClockKhz, times 100 */
  UINT32 busClockKhz;
  UINT32 loadPermille; /* 0..1000 */
  INT32 temperatureMilliC;
  UINT32 voltageMv;
  UINT32 powerMw;
  UINT16 loadHistory[32]; /* load (permille) a second apart, newest first */
  UINT32 minClockKhz;     /* idle clock */
  UINT32 maxClockKhz;     /* ratio x base clock, plus the active KICK preset's offset */
  UINT8 reserved[32];
} PYLIX_SIM_CPU_DYNAMIC_INFO;

/* ---- Overclocking settings ("iOC_GetData" / "iOC_SetData") ------------------ */

/* PYLIX_SIM_OC_RECORD.flags */
#define PYLIX_SIM_OC_FLAG_CHANGED 0x1u /* value differs from defaultValue */

/* The overclocking option word, read as stored and written with the block.
   Its only bit; a word with any other bit set is refused. */
#define PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT 0x1u

/* One overclocking setting, PYLIX_OC_RECORD_SIZE (80) bytes. */
typedef struct PYLIX_SIM_OC_RECORD {
  char name[32]; /* "CPU Ratio", ...; selects the setting on write with index */
  char unit[8];  /* the unit of value / divisor */
  UINT32 index;
  INT32 value; /* writable: within minimum..maximum, a whole number of steps above minimum */
  INT32 minimum;
  INT32 maximum;
  INT32 step;
  INT32 defaultValue;
  INT32 divisor;
  UINT32 flags; /* PYLIX_SIM_OC_FLAG_* */
  UINT8 reserved[8];
} PYLIX_SIM_OC_RECORD;

/* ---- KICK presets ("iKICK_GetData" / "iKICK_SetData") ----------------------- */

/* PYLIX_SIM_KICK_RECORD.fanProfile */
#define PYLIX_SIM_KICK_FAN_QUIET 0
#define PYLIX_SIM_KICK_FAN_STANDARD 1
#define PYLIX_SIM_KICK_FAN_FULL 2

/* One KICK preset, PYLIX_KICK_RECORD_SIZE (80) bytes. The option word is the
   active preset's index. */
typedef struct PYLIX_SIM_KICK_RECORD {
  char name[32]; /* "Silent", ...; selects the preset on write with index */
  UINT32 index;
  UINT32 active;              /* 1 for the preset in effect */
  INT32 cpuClockOffsetMhz;    /* writable: -500..800, added to the CPU's highest clock */
  INT32 memoryClockOffsetMhz; /* writable: -400..800 */
  INT32 vcoreOffsetMv;        /* writable: -100..150, added to the core voltage */
  UINT32 powerLimitWatts;     /* writable: 35..250 */
  UINT32 fanProfile;          /* writable: PYLIX_SIM_KICK_FAN_* */
  UINT8 reserved[20];
} PYLIX_SIM_KICK_RECORD;

/* ---- Chime ------------------------------------------------------------------ */

/* Bits of the status word (ChimeGetStatus / ChimeSetStatus). */
#define PYLIX_SIM_CHIME_ENABLED 0x1u
#define PYLIX_SIM_CHIME_MUTED 0x2u
#define PYLIX_SIM_CHIME_HOURLY 0x4u
#define PYLIX_SIM_CHIME_STATUS_BITS 0x7u

#define PYLIX_SIM_CHIME_MELODY_COUNT 8
#define PYLIX_SIM_CHIME_MAX_VOLUME 100
#define PYLIX_SIM_CHIME_MAX_DURATION_SECONDS 3600
#define PYLIX_SIM_CHIME_ALL_WEEKDAYS 0x7F

/* ChimeGetInfo selectors and their blocks. */
#define PYLIX_SIM_CHIME_INFO_IDENTITY 0 /* "Board chime", NUL-padded to 32 bytes */
#define PYLIX_SIM_CHIME_INFO_MELODIES 1 /* the melody names, 16 bytes each */
#define PYLIX_SIM_CHIME_IDENTITY_SIZE 32
#define PYLIX_SIM_CHIME_MELODY_NAME_SIZE 16
#define PYLIX_SIM_CHIME_FIRMWARE_VERSION 0x0102

/* PYLIX_SIM_CHIME_PLAY_STATUS.state */
#define PYLIX_SIM_CHIME_STOPPED 0
#define PYLIX_SIM_CHIME_PLAYING 1
#define PYLIX_SIM_CHIME_PAUSED 2

/* What the chime plays now, PYLIX_CHIME_PLAY_STATUS_SIZE (24) bytes. */
typedef struct PYLIX_SIM_CHIME_PLAY_STATUS {
  UINT32 state;      /* PYLIX_SIM_CHIME_STOPPED, _PLAYING or _PAUSED */
  UINT32 melody;     /* below PYLIX_SIM_CHIME_MELODY_COUNT */
  UINT32 volume;     /* percent, up to PYLIX_SIM_CHIME_MAX_VOLUME */
  UINT32 repeats;    /* plays left after the current one */
  UINT32 positionMs; /* position within the current play */
  UINT32 reserved;   /* 0 */
} PYLIX_SIM_CHIME_PLAY_STATUS;

/* When the chime sounds by itself, PYLIX_CHIME_TIME_SETTING_SIZE (12) bytes. */
typedef struct PYLIX_SIM_CHIME_TIME_SETTING {
  UINT8 hour;             /* 0..23 */
  UINT8 minute;           /* 0..59 */
  UINT8 second;           /* 0..59 */
  UINT8 weekdays;         /* bit 0 Monday .. bit 6 Sunday */
  UINT32 melody;          /* below PYLIX_SIM_CHIME_MELODY_COUNT */
  UINT16 durationSeconds; /* up to PYLIX_SIM_CHIME_MAX_DURATION_SECONDS */
  UINT8 enabled;          /* 0 or 1 */
  UINT8 reserved;         /* 0 */
} PYLIX_SIM_CHIME_TIME_SETTING;

/* ---- Torque ----------------------------------------------------------------- */

#define PYLIX_SIM_TORQUE_STANDARD 0
#define PYLIX_SIM_TORQUE_BOOST 1
#define PYLIX_SIM_TORQUE_TURBO 2   /* the first level that overclocks */
#define PYLIX_SIM_TORQUE_EXTREME 3 /* set by the firmware at boot only */
#define PYLIX_SIM_TORQUE_LEVEL_COUNT 4

/* ---- Doze and Hush ---------------------------------------------------------- */

/* Bit 0 of every support word: the board has the feature. */
#define PYLIX_SIM_SUPPORTED 0x1u

/* The rest of Doze's support word: its current state. */
#define PYLIX_SIM_DOZE_INITIALISED 0x2u
#define PYLIX_SIM_DOZE_ENABLED 0x4u
#define PYLIX_SIM_DOZE_ASLEEP 0x8u
#define PYLIX_SIM_DOZE_SOUND_ON 0x10u
#define PYLIX_SIM_DOZE_SCREEN_ON 0x20u

/* Hush's modes, also the selectors of its reboot check. */
#define PYLIX_SIM_HUSH_AWAKE 0
#define PYLIX_SIM_HUSH_ASLEEP 1
/* The rest of Hush's support word. */
#define PYLIX_SIM_HUSH_RUNS_ASLEEP 0x2u
#define PYLIX_SIM_HUSH_SLEEP_REQUESTED 0x4u

#pragma pack(pop)

/* Each layout is exactly as long as pylix.h says (a negative array size fails
   the compile otherwise). */
/* clang-format off */
typedef char PYLIX_SIM_FAN_RECORD_SIZE_CHECK[sizeof(PYLIX_SIM_FAN_RECORD) == PYLIX_FAN_RECORD_SIZE ? 1 : -1];
typedef char PYLIX_SIM_SENSOR_RECORD_SIZE_CHECK[sizeof(PYLIX_SIM_SENSOR_RECORD) == PYLIX_SENSOR_RECORD_SIZE ? 1 : -1];
typedef char PYLIX_SIM_CPU_STATIC_INFO_SIZE_CHECK[sizeof(PYLIX_SIM_CPU_STATIC_INFO) == PYLIX_CPU_STATIC_INFO_SIZE ? 1 : -1];
typedef char PYLIX_SIM_CPU_DYNAMIC_INFO_SIZE_CHECK[sizeof(PYLIX_SIM_CPU_DYNAMIC_INFO) == PYLIX_CPU_DYNAMIC_INFO_SIZE ? 1 : -1];
typedef char PYLIX_SIM_OC_RECORD_SIZE_CHECK[sizeof(PYLIX_SIM_OC_RECORD) == PYLIX_OC_RECORD_SIZE ? 1 : -1];
typedef char PYLIX_SIM_KICK_RECORD_SIZE_CHECK[sizeof(PYLIX_SIM_KICK_RECORD) == PYLIX_KICK_RECORD_SIZE ? 1 : -1];
typedef char PYLIX_SIM_CHIME_PLAY_STATUS_SIZE_CHECK[sizeof(PYLIX_SIM_CHIME_PLAY_STATUS) == PYLIX_CHIME_PLAY_STATUS_SIZE ? 1 : -1];
typedef char PYLIX_SIM_CHIME_TIME_SETTING_SIZE_CHECK[sizeof(PYLIX_SIM_CHIME_TIME_SETTING) == PYLIX_CHIME_TIME_SETTING_SIZE ? 1 : -1];
/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* PYLIX_SIMULATED_BOARD_H */
