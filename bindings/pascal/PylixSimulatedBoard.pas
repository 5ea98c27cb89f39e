{ PylixSimulatedBoard.pas - the records and words of pylix's SIMULATED service
  provider (pylix_simulator.exe), as pylix_simulated_board.h describes them,
  for programs developed and tested against the simulator. They are NOT the
  layouts of any real board: a real service provider defines its own, and its
  records stay bytes (Pylix.pas). Check PylixIsSimulatedBoard before decoding
  records with these types.

    var Sensor: TPylixSimSensorRecord;
    for Bytes in TPylixSensors.Read('') do
    begin
      PylixSimDecode(Bytes, Sensor, SizeOf(Sensor));
      WriteLn(PylixSimText(Sensor.Name), ' ', Sensor.Value / Sensor.Divisor);
    end;

  Each record is packed and exactly as long as the record size of pylix.h;
  texts are 8-bit, NUL-terminated within their field. The C names
  (PYLIX_SIM_FAN_RECORD, ...) name the same types. }
unit PylixSimulatedBoard;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  SysUtils, Pylix;

const
  PYLIX_SIM_CPU_NAME = 'Simulated 8-Core Processor';

  { Fans }
  PYLIX_SIM_FAN_AUTO = 0;
  PYLIX_SIM_FAN_MANUAL = 1;
  PYLIX_SIM_FAN_FULL = 2;
  PYLIX_SIM_FAN_FLAG_PRESENT = $1;
  PYLIX_SIM_FAN_FLAG_CONTROLLABLE = $2;
  PYLIX_SIM_FAN_WRITE_APPLY = 0;
  PYLIX_SIM_FAN_WRITE_VALIDATE_ONLY = 1;

  { Name lists and polling }
  PYLIX_SIM_LIST_SENSORS = 0;
  PYLIX_SIM_LIST_FANS = 1;
  PYLIX_SIM_LIST_ITEMS = 2;
  PYLIX_SIM_POLL_ALL = 0;
  PYLIX_SIM_POLL_SENSORS = 1;
  PYLIX_SIM_POLL_CPU = 2;

  { Sensors }
  PYLIX_SIM_SENSOR_TEMPERATURE = 1;
  PYLIX_SIM_SENSOR_VOLTAGE = 2;
  PYLIX_SIM_SENSOR_FAN_SPEED = 3;
  PYLIX_SIM_SENSOR_BELOW_LIMIT = $1;
  PYLIX_SIM_SENSOR_ABOVE_LIMIT = $2;
  PYLIX_SIM_STATUS_CPU_POLLING = Cardinal($40000000);
  PYLIX_SIM_STATUS_SENSOR_POLLING = Cardinal($80000000);

  { Overclocking and KICK }
  PYLIX_SIM_OC_FLAG_CHANGED = $1;
  PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT = $1;
  PYLIX_SIM_KICK_FAN_QUIET = 0;
  PYLIX_SIM_KICK_FAN_STANDARD = 1;
  PYLIX_SIM_KICK_FAN_FULL = 2;

  { Chime }
  PYLIX_SIM_CHIME_ENABLED = $1;
  PYLIX_SIM_CHIME_MUTED = $2;
  PYLIX_SIM_CHIME_HOURLY = $4;
  PYLIX_SIM_CHIME_STATUS_BITS = $7;
  PYLIX_SIM_CHIME_MELODY_COUNT = 8;
  PYLIX_SIM_CHIME_MAX_VOLUME = 100;
  PYLIX_SIM_CHIME_MAX_DURATION_SECONDS = 3600;
  PYLIX_SIM_CHIME_ALL_WEEKDAYS = $7F;
  PYLIX_SIM_CHIME_INFO_IDENTITY = 0;
  PYLIX_SIM_CHIME_INFO_MELODIES = 1;
  PYLIX_SIM_CHIME_IDENTITY_SIZE = 32;
  PYLIX_SIM_CHIME_MELODY_NAME_SIZE = 16;
  PYLIX_SIM_CHIME_FIRMWARE_VERSION = $0102;
  PYLIX_SIM_CHIME_STOPPED = 0;
  PYLIX_SIM_CHIME_PLAYING = 1;
  PYLIX_SIM_CHIME_PAUSED = 2;

  { Torque }
  PYLIX_SIM_TORQUE_STANDARD = 0;
  PYLIX_SIM_TORQUE_BOOST = 1;
  PYLIX_SIM_TORQUE_TURBO = 2;
  PYLIX_SIM_TORQUE_EXTREME = 3;
  PYLIX_SIM_TORQUE_LEVEL_COUNT = 4;

  { Doze and Hush support words }
  PYLIX_SIM_SUPPORTED = $1;
  PYLIX_SIM_DOZE_INITIALISED = $2;
  PYLIX_SIM_DOZE_ENABLED = $4;
  PYLIX_SIM_DOZE_ASLEEP = $8;
  PYLIX_SIM_DOZE_SOUND_ON = $10;
  PYLIX_SIM_DOZE_SCREEN_ON = $20;
  PYLIX_SIM_HUSH_AWAKE = 0;
  PYLIX_SIM_HUSH_ASLEEP = 1;
  PYLIX_SIM_HUSH_RUNS_ASLEEP = $2;
  PYLIX_SIM_HUSH_SLEEP_REQUESTED = $4;

type
  { One fan, PYLIX_FAN_RECORD_SIZE bytes. }
  TPylixSimFanRecord = packed record
    Name: array[0..31] of AnsiChar;
    Index: Cardinal;
    SpeedRpm: Cardinal;
    DutyPercent: Cardinal;       { writable }
    Mode: Cardinal;              { writable: PYLIX_SIM_FAN_AUTO, _MANUAL or _FULL }
    MinDutyPercent: Cardinal;    { writable }
    MaxDutyPercent: Cardinal;    { writable }
    TemperatureSource: Cardinal; { writable }
    CurveLowMilliC: LongInt;     { writable }
    CurveHighMilliC: LongInt;    { writable }
    MaxSpeedRpm: Cardinal;
    Flags: Cardinal;             { PYLIX_SIM_FAN_FLAG_* }
    Reserved: array[0..3] of Byte;
  end;

  { One sensor, PYLIX_SENSOR_RECORD_SIZE bytes. }
  TPylixSimSensorRecord = packed record
    Name: array[0..31] of AnsiChar;
    &Unit: array[0..7] of AnsiChar;
    Location: array[0..31] of AnsiChar;
    Index: Cardinal;
    Kind: Cardinal;              { PYLIX_SIM_SENSOR_TEMPERATURE, _VOLTAGE or _FAN_SPEED }
    Value: LongInt;              { raw: m°C, mV, rpm }
    Divisor: LongInt;            { Value / Divisor is the reading in Unit }
    Nominal: LongInt;
    Minimum: LongInt;
    Maximum: LongInt;
    AlarmLow: LongInt;           { writable }
    AlarmHigh: LongInt;          { writable }
    AlarmEnabled: Cardinal;      { writable: 0 or 1 }
    Status: Cardinal;            { PYLIX_SIM_SENSOR_BELOW_LIMIT or _ABOVE_LIMIT }
    Reserved: array[0..19] of Byte;
  end;

  { The processor, PYLIX_CPU_STATIC_INFO_SIZE bytes. }
  TPylixSimCpuStaticInfo = packed record
    Name: array[0..31] of AnsiChar;
    CoreCount: Cardinal;
    ThreadCount: Cardinal;
    BaseClockMhz: Cardinal;
    BoostClockMhz: Cardinal;
    BusClockKhz: Cardinal;
    L3CacheKb: Cardinal;
    TdpWatts: Cardinal;
  end;

  { One core, PYLIX_CPU_DYNAMIC_INFO_SIZE bytes. }
  TPylixSimCpuDynamicInfo = packed record
    &Label: array[0..15] of AnsiChar;
    Core: Cardinal;
    ClockKhz: Cardinal;
    MultiplierX100: Cardinal;
    BusClockKhz: Cardinal;
    LoadPermille: Cardinal;
    TemperatureMilliC: LongInt;
    VoltageMv: Cardinal;
    PowerMw: Cardinal;
    LoadHistory: array[0..31] of Word;
    MinClockKhz: Cardinal;
    MaxClockKhz: Cardinal;
    Reserved: array[0..31] of Byte;
  end;

  { One overclocking setting, PYLIX_OC_RECORD_SIZE bytes. }
  TPylixSimOcRecord = packed record
    Name: array[0..31] of AnsiChar;
    &Unit: array[0..7] of AnsiChar;
    Index: Cardinal;
    Value: LongInt;              { writable }
    Minimum: LongInt;
    Maximum: LongInt;
    Step: LongInt;
    DefaultValue: LongInt;
    Divisor: LongInt;
    Flags: Cardinal;             { PYLIX_SIM_OC_FLAG_* }
    Reserved: array[0..7] of Byte;
  end;

  { One KICK preset, PYLIX_KICK_RECORD_SIZE bytes. }
  TPylixSimKickRecord = packed record
    Name: array[0..31] of AnsiChar;
    Index: Cardinal;
    Active: Cardinal;
    CpuClockOffsetMhz: LongInt;     { writable }
    MemoryClockOffsetMhz: LongInt;  { writable }
    VcoreOffsetMv: LongInt;         { writable }
    PowerLimitWatts: Cardinal;      { writable }
    FanProfile: Cardinal;           { writable: PYLIX_SIM_KICK_FAN_* }
    Reserved: array[0..19] of Byte;
  end;

  { What the chime plays now, PYLIX_CHIME_PLAY_STATUS_SIZE bytes. }
  TPylixSimChimePlayStatus = packed record
    State: Cardinal;             { PYLIX_SIM_CHIME_STOPPED, _PLAYING or _PAUSED }
    Melody: Cardinal;
    Volume: Cardinal;
    Repeats: Cardinal;
    PositionMs: Cardinal;
    Reserved: Cardinal;
  end;

  { When the chime sounds by itself, PYLIX_CHIME_TIME_SETTING_SIZE bytes. }
  TPylixSimChimeTimeSetting = packed record
    Hour: Byte;
    Minute: Byte;
    Second: Byte;
    Weekdays: Byte;              { bit 0 Monday .. bit 6 Sunday }
    Melody: Cardinal;
    DurationSeconds: Word;
    Enabled: Byte;
    Reserved: Byte;
  end;

  PYLIX_SIM_FAN_RECORD = TPylixSimFanRecord;
  PYLIX_SIM_SENSOR_RECORD = TPylixSimSensorRecord;
  PYLIX_SIM_CPU_STATIC_INFO = TPylixSimCpuStaticInfo;
  PYLIX_SIM_CPU_DYNAMIC_INFO = TPylixSimCpuDynamicInfo;
  PYLIX_SIM_OC_RECORD = TPylixSimOcRecord;
  PYLIX_SIM_KICK_RECORD = TPylixSimKickRecord;
  PYLIX_SIM_CHIME_PLAY_STATUS = TPylixSimChimePlayStatus;
  PYLIX_SIM_CHIME_TIME_SETTING = TPylixSimChimeTimeSetting;

{ Copies one record's bytes into Rec, a record of RecSize bytes; the bytes
  must be exactly as many (EArgumentException otherwise). }
procedure PylixSimDecode(const Bytes: TBytes; out Rec; RecSize: Integer);
{ The bytes of Rec, a record of RecSize bytes, for a write. }
function PylixSimEncode(const Rec; RecSize: Integer): TBytes;
{ A text field up to its first NUL. }
function PylixSimText(const Field: array of AnsiChar): string;
{ Whether the service is the simulator: its CPU record holds PYLIX_SIM_CPU_NAME. }
function PylixIsSimulatedBoard: Boolean;

implementation

procedure PylixSimDecode(const Bytes: TBytes; out Rec; RecSize: Integer);
begin
  if Length(Bytes) <> RecSize then
    raise EArgumentException.CreateFmt('a record of %d bytes, not %d', [RecSize, Length(Bytes)]);
  Move(Bytes[0], Rec, RecSize);
end;

function PylixSimEncode(const Rec; RecSize: Integer): TBytes;
begin
  Result := nil;
  SetLength(Result, RecSize);
  Move(Rec, Result[0], RecSize);
end;

function PylixSimText(const Field: array of AnsiChar): string;
var
  Length_: Integer;
  Text: AnsiString;
begin
  Length_ := 0;
  while (Length_ <= High(Field)) and (Field[Length_] <> #0) do Inc(Length_);
  SetString(Text, PAnsiChar(@Field[0]), Length_);
  Result := string(Text);
end;

function PylixIsSimulatedBoard: Boolean;
var
  Answer: LongInt;
  Info: TPylixSimCpuStaticInfo;
begin
  PylixSimDecode(TPylixCpu.ReadStaticInfo(Answer), Info, SizeOf(Info));
  Result := PylixSimText(Info.Name) = PYLIX_SIM_CPU_NAME;
end;

end.
