{ Pylix.pas - the Delphi and Free Pascal binding of pylix.dll, 32-bit (the x86
  pylix.dll) and 64-bit (the x64 pylix.dll).

  Add the unit to the application's project and put the pylix.dll of the
  program's architecture beside the program. It holds:
    - the 43 exports and PylixGetLastFailure exactly as pylix.h declares them
      (stdcall): by-reference parameters as var parameters (pass
      PLongInt(nil)^ for a null pointer), blocks as untyped pointers,
      one-byte booleans as ByteBool;
    - EPylixError: the failure's kind (TPylixFailureKind), HRESULT and
      message, and the EExternal that carried it (Original);
    - thin stateless wrappers, one class per family (TPylixSensors.Read,
      TPylixFans.Write, TPylixTorque.GetLevel, ...), that raise EPylixError
      for a pylix failure. Records stay bytes (TBytes of the record size):
      the board's service lays them out (PylixSimulatedBoard.pas has the
      simulated board's).

  Loading: by default the exports are imported ('external'), and a program
  that cannot find pylix.dll does not start (Windows reports the missing DLL;
  the exit status is 53 under Wine). Compiled with PYLIX_RUNTIME_LOADING
  defined (-dPYLIX_RUNTIME_LOADING, or the project's conditional defines),
  the unit loads pylix.dll itself, beside the program first: PylixLoad (which
  every wrapper calls) raises EPylixError of kind pfkLoad naming the DLL, its
  path and both architectures when it is missing or of the other
  architecture. Direct calls of the exports then need PylixLoad first.

  COM must be initialised on every calling thread (CoInitializeEx, any
  apartment); pylix never does it.

  A pylix failure is the structured exception PYLIX_EXCEPTION_CODE, which the
  run-time library turns into an EExternal (EExternalException) whose
  ExceptionRecord carries kind, HRESULT and message. The wrappers raise
  EPylixError instead; any other exception, an access violation included,
  passes unchanged. Around a direct call of an export, do the same with
  IsPylixFailure and PylixErrorOf. }
unit Pylix;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  SysUtils;

const
  PylixDll = 'pylix.dll';

  PYLIX_EXCEPTION_CODE = $E0504C58;
  PYLIX_EXCEPTION_PARAM_KIND = 0;
  PYLIX_EXCEPTION_PARAM_HRESULT = 1;
  PYLIX_EXCEPTION_PARAM_MESSAGE = 2;
  PYLIX_EXCEPTION_PARAM_COUNT = 3;

  PYLIX_FAILURE_AUTOMATION = 1;    { COM failed: object creation, method lookup, invocation }
  PYLIX_FAILURE_VARIANT = 2;       { a VARIANT operation failed }
  PYLIX_FAILURE_NOT_READY = 3;     { the service provider did not become ready in time }
  PYLIX_FAILURE_CONTRACT = 4;      { an argument or the reply broke the call's contract }
  PYLIX_FAILURE_CONFIGURATION = 5; { EXEPATH cannot be read as a string }
  PYLIX_FAILURE_RESOURCE = 6;      { memory or another resource ran out }

  PYLIX_FAILURE_MESSAGE_SIZE = 512;
  PYLIX_SERVICE_WAIT_TIMEOUT_MS = 30000;

  { Record sizes (bytes); the layouts belong to the service provider. }
  PYLIX_NAME_ENTRY_SIZE = 30;
  PYLIX_FAN_RECORD_SIZE = 80;
  PYLIX_OC_RECORD_SIZE = 80;
  PYLIX_KICK_RECORD_SIZE = 80;
  PYLIX_SENSOR_RECORD_SIZE = 136;
  PYLIX_CPU_STATIC_INFO_SIZE = 60;
  PYLIX_CPU_DYNAMIC_INFO_SIZE = 152;
  PYLIX_CHIME_PLAY_STATUS_SIZE = 24;
  PYLIX_CHIME_TIME_SETTING_SIZE = 12;

type
  PYLIX_BOOL8 = ByteBool;
  PPAnsiCharTable = ^PAnsiChar; { a table of pointers to name buffers }

  { The kinds of failure. Ord(Kind) is the PYLIX_FAILURE_* value for the six
    that pylix raises; pfkUnknown is a value this unit does not know, and
    pfkLoad a pylix.dll that could not be loaded (PYLIX_RUNTIME_LOADING). }
  TPylixFailureKind = (pfkUnknown, pfkAutomation, pfkVariant, pfkNotReady, pfkContract,
    pfkConfiguration, pfkResource, pfkLoad);

  { PYLIX_FAILURE_INFO, as PylixGetLastFailure copies it. }
  TPylixFailureInfo = record
    Kind: LongInt;
    HResult: LongInt;
    Message: array[0..PYLIX_FAILURE_MESSAGE_SIZE - 1] of AnsiChar;
  end;
  PYLIX_FAILURE_INFO = TPylixFailureInfo;

  { A failure that pylix raised. }
  EPylixError = class(Exception)
  private
    FKind: TPylixFailureKind;
    FHResult: HRESULT;
    FOriginal: Exception;
  public
    constructor Create(AKind: TPylixFailureKind; AHResult: HRESULT; const AMessage: string;
      AOriginal: Exception = nil);
    destructor Destroy; override;
    property Kind: TPylixFailureKind read FKind;
    property HResult: HRESULT read FHResult;
    { The EExternal that carried the failure (owned; nil for pfkLoad). }
    property Original: Exception read FOriginal;
  end;

  TPylixRecords = array of TBytes;
  TPylixNames = array of AnsiString;

{ ---- The exports ------------------------------------------------------------ }

{$IFNDEF PYLIX_RUNTIME_LOADING}

{ Fan control (ordinals 1, 2) }
function SPAPI_BREEZE_GetData(Records: Pointer; var Count: LongInt): LongInt; stdcall; external PylixDll;
function SPAPI_BREEZE_SetData(Records: Pointer; Count: LongInt; Option: Cardinal): LongInt; stdcall; external PylixDll;

{ Item list, polling and item queries (ordinals 3, 4, 12, 13) }
function SPAPI_GENERAL_GetList(ListSelector: Cardinal; var NameTable: PPAnsiCharTable; Reserved: Cardinal): LongInt; stdcall; external PylixDll;
function SPAPI_GENERAL_ActivateDataPolling(PollingSelector: LongInt; Activate: ByteBool): LongInt; stdcall; external PylixDll;
function SPAPI_GetItemCurrentValue(Item: Cardinal; var CurrentValue: LongInt): LongInt; stdcall; external PylixDll;
function SPAPI_CheckItemSupport(Item: Cardinal): ByteBool; stdcall; external PylixDll;

{ Sensors (ordinals 7-9) }
function SPAPI_SENSOR_GetData(SensorName: PAnsiChar; Records: Pointer; var Count: LongInt): LongInt; stdcall; external PylixDll;
function SPAPI_SENSOR_SetData(Records: Pointer; Count: LongInt): LongInt; stdcall; external PylixDll;
function SPAPI_SENSOR_GetStatus: Cardinal; stdcall; external PylixDll;

{ CPU information (ordinals 10, 11) }
function SPAPI_CPU_GetCpuStaticInfo(StaticInfo: Pointer): LongInt; stdcall; external PylixDll;
function SPAPI_CPU_GetCpuDynamicInfo(DynamicInfo: Pointer; CpuSelector: Cardinal): LongInt; stdcall; external PylixDll;

{ Overclocking settings (ordinals 5, 6) and KICK settings (29, 30) }
function SPAPI_OC_GetData(Records: Pointer; var Count: LongInt; var Option: Cardinal): LongInt; stdcall; external PylixDll;
function SPAPI_OC_SetData(Records: Pointer; Count: LongInt; Option: Cardinal): LongInt; stdcall; external PylixDll;
function SPAPI_KICK_GetData(Records: Pointer; var Count: LongInt; var Option: Cardinal): LongInt; stdcall; external PylixDll;
function SPAPI_KICK_SetData(Records: Pointer; Count: LongInt; Option: Cardinal): LongInt; stdcall; external PylixDll;

{ Chime (ordinals 14-22) }
function ChimeInit: LongInt; stdcall; external PylixDll;
function ChimeIsSupport(var Value: Cardinal): LongInt; stdcall; external PylixDll;
function ChimeGetStatus(var Status: Cardinal): LongInt; stdcall; external PylixDll;
function ChimeGetInfo(Selector: Cardinal; Buffer: Pointer; BufferSize: Cardinal; var Value1, Value2, Value3: Cardinal): LongInt; stdcall; external PylixDll;
function ChimeSetStatus(Status: Cardinal): LongInt; stdcall; external PylixDll;
function ChimeGetPlayStatus(PlayStatus: Pointer): LongInt; stdcall; external PylixDll;
function ChimeSetPlayStatus(PlayStatus: Pointer): LongInt; stdcall; external PylixDll;
function ChimeGetTimeSetting(TimeSetting: Pointer): LongInt; stdcall; external PylixDll;
function ChimeSetTimeSetting(TimeSetting: Pointer): LongInt; stdcall; external PylixDll;

{ Torque (ordinals 23-28) }
function TorqueInit: LongInt; stdcall; external PylixDll;
function TorqueGetLevel(var Level: Cardinal): LongInt; stdcall; external PylixDll;
function TorqueSetLevel(Level: Cardinal): LongInt; stdcall; external PylixDll;
function TorqueIsSupport(var Value: Cardinal): LongInt; stdcall; external PylixDll;
function TorqueCheckOC(var Value: Cardinal): LongInt; stdcall; external PylixDll;
function TorqueCheckReboot(Selector: Cardinal; var Value: Cardinal): LongInt; stdcall; external PylixDll;

{ Doze (ordinals 31-39) }
function DozeInit: LongInt; stdcall; external PylixDll;
function DozeIsSupport(var Value: Cardinal): LongInt; stdcall; external PylixDll;
function DozeCheckReboot(var Value: Cardinal): LongInt; stdcall; external PylixDll;
procedure DozeEnable; stdcall; external PylixDll;
procedure DozeDisable; stdcall; external PylixDll;
procedure DozeWake; stdcall; external PylixDll;
procedure DozeSleep; stdcall; external PylixDll;
procedure DozeSound(On_: ByteBool); stdcall; external PylixDll;
procedure DozeScreen(On_: ByteBool); stdcall; external PylixDll;

{ Hush (ordinals 40-43) }
function HushIsSupport(var Value: Cardinal): LongInt; stdcall; external PylixDll;
function HushCheckReboot(Selector: Cardinal; var Value: Cardinal): LongInt; stdcall; external PylixDll;
procedure HushWake; stdcall; external PylixDll;
procedure HushSleep(Reserved: Cardinal); stdcall; external PylixDll;

{ The library's own extension (ordinal 44): never raises, needs no COM. }
function PylixGetLastFailure(var Failure: TPylixFailureInfo): LongInt; stdcall; external PylixDll;

{$ELSE}

{ The same exports as procedural variables, set by PylixLoad. }
var
  SPAPI_BREEZE_GetData: function(Records: Pointer; var Count: LongInt): LongInt; stdcall;
  SPAPI_BREEZE_SetData: function(Records: Pointer; Count: LongInt; Option: Cardinal): LongInt; stdcall;
  SPAPI_GENERAL_GetList: function(ListSelector: Cardinal; var NameTable: PPAnsiCharTable; Reserved: Cardinal): LongInt; stdcall;
  SPAPI_GENERAL_ActivateDataPolling: function(PollingSelector: LongInt; Activate: ByteBool): LongInt; stdcall;
  SPAPI_GetItemCurrentValue: function(Item: Cardinal; var CurrentValue: LongInt): LongInt; stdcall;
  SPAPI_CheckItemSupport: function(Item: Cardinal): ByteBool; stdcall;
  SPAPI_SENSOR_GetData: function(SensorName: PAnsiChar; Records: Pointer; var Count: LongInt): LongInt; stdcall;
  SPAPI_SENSOR_SetData: function(Records: Pointer; Count: LongInt): LongInt; stdcall;
  SPAPI_SENSOR_GetStatus: function: Cardinal; stdcall;
  SPAPI_CPU_GetCpuStaticInfo: function(StaticInfo: Pointer): LongInt; stdcall;
  SPAPI_CPU_GetCpuDynamicInfo: function(DynamicInfo: Pointer; CpuSelector: Cardinal): LongInt; stdcall;
  SPAPI_OC_GetData: function(Records: Pointer; var Count: LongInt; var Option: Cardinal): LongInt; stdcall;
  SPAPI_OC_SetData: function(Records: Pointer; Count: LongInt; Option: Cardinal): LongInt; stdcall;
  SPAPI_KICK_GetData: function(Records: Pointer; var Count: LongInt; var Option: Cardinal): LongInt; stdcall;
  SPAPI_KICK_SetData: function(Records: Pointer; Count: LongInt; Option: Cardinal): LongInt; stdcall;
  ChimeInit: function: LongInt; stdcall;
  ChimeIsSupport: function(var Value: Cardinal): LongInt; stdcall;
  ChimeGetStatus: function(var Status: Cardinal): LongInt; stdcall;
  ChimeGetInfo: function(Selector: Cardinal; Buffer: Pointer; BufferSize: Cardinal; var Value1, Value2, Value3: Cardinal): LongInt; stdcall;
  ChimeSetStatus: function(Status: Cardinal): LongInt; stdcall;
  ChimeGetPlayStatus: function(PlayStatus: Pointer): LongInt; stdcall;
  ChimeSetPlayStatus: function(PlayStatus: Pointer): LongInt; stdcall;
  ChimeGetTimeSetting: function(TimeSetting: Pointer): LongInt; stdcall;
  ChimeSetTimeSetting: function(TimeSetting: Pointer): LongInt; stdcall;
  TorqueInit: function: LongInt; stdcall;
  TorqueGetLevel: function(var Level: Cardinal): LongInt; stdcall;
  TorqueSetLevel: function(Level: Cardinal): LongInt; stdcall;
  TorqueIsSupport: function(var Value: Cardinal): LongInt; stdcall;
  TorqueCheckOC: function(var Value: Cardinal): LongInt; stdcall;
  TorqueCheckReboot: function(Selector: Cardinal; var Value: Cardinal): LongInt; stdcall;
  DozeInit: function: LongInt; stdcall;
  DozeIsSupport: function(var Value: Cardinal): LongInt; stdcall;
  DozeCheckReboot: function(var Value: Cardinal): LongInt; stdcall;
  DozeEnable: procedure; stdcall;
  DozeDisable: procedure; stdcall;
  DozeWake: procedure; stdcall;
  DozeSleep: procedure; stdcall;
  DozeSound: procedure(On_: ByteBool); stdcall;
  DozeScreen: procedure(On_: ByteBool); stdcall;
  HushIsSupport: function(var Value: Cardinal): LongInt; stdcall;
  HushCheckReboot: function(Selector: Cardinal; var Value: Cardinal): LongInt; stdcall;
  HushWake: procedure; stdcall;
  HushSleep: procedure(Reserved: Cardinal); stdcall;
  PylixGetLastFailure: function(var Failure: TPylixFailureInfo): LongInt; stdcall;

{$ENDIF}

{ Makes sure that the exports can be called. With PYLIX_RUNTIME_LOADING it
  loads pylix.dll (once) and raises EPylixError of kind pfkLoad when it is
  missing, of the other architecture, or lacks an export; otherwise the
  program's imports did that before it started, and it does nothing. }
procedure PylixLoad;

{ ---- Failures ---------------------------------------------------------------- }

{ Whether E is a pylix failure (code PYLIX_EXCEPTION_CODE with its parameters). }
function IsPylixFailure(E: Exception): Boolean;
{ A new EPylixError with the failure's kind, HRESULT and message; E must be
  one. Called in the handler of E, the new error takes E over as Original. }
function PylixErrorOf(E: Exception): EPylixError;

{ ---- Wrappers: each raises EPylixError for a pylix failure ---------------- }

type
  { Fan control: records of PYLIX_FAN_RECORD_SIZE bytes. }
  TPylixFans = class
  public
    class function Read: TPylixRecords; static;
    { Returns the service's result; 1 without calling it for no records. }
    class function Write(const Records: TPylixRecords; Option: Cardinal): LongInt; static;
  end;

  { Name lists, data polling and item queries. }
  TPylixItems = class
  public
    class function GetList(ListSelector: Cardinal): TPylixNames; static;
    class function ActivateDataPolling(PollingSelector: LongInt; Activate: Boolean): LongInt; static;
    { Sends CurrentValue and leaves in it what the service left; returns the
      service's result, not the value. }
    class function GetCurrentValue(Item: Cardinal; var CurrentValue: LongInt): LongInt; static;
    class function IsSupported(Item: Cardinal): Boolean; static;
  end;

  { Sensors: records of PYLIX_SENSOR_RECORD_SIZE bytes. }
  TPylixSensors = class
  public
    { The records that SensorName chooses ('' for all). }
    class function Read(const SensorName: AnsiString): TPylixRecords; static;
    { Returns the service's result; 3 without calling it for no records. }
    class function Write(const Records: TPylixRecords): LongInt; static;
    class function Status: Cardinal; static;
  end;

  { CPU information, copied whatever the service answers (its result in Answer). }
  TPylixCpu = class
  public
    class function ReadStaticInfo(out Answer: LongInt): TBytes; static;
    class function ReadDynamicInfo(CpuSelector: Cardinal; out Answer: LongInt): TBytes; static;
  end;

  { Overclocking settings and KICK presets: records of 80 bytes and an option word. }
  TPylixOverclocking = class
  public
    class function Read(out Option: Cardinal): TPylixRecords; static;
    class function Write(const Records: TPylixRecords; Option: Cardinal): LongInt; static;
  end;

  TPylixKick = class
  public
    class function Read(out Option: Cardinal): TPylixRecords; static;
    class function Write(const Records: TPylixRecords; Option: Cardinal): LongInt; static;
  end;

  { The features: true when the service answers true. Variables are sent and
    hold what the service left in them. }
  TPylixChime = class
  public
    class function Init: Boolean; static;
    class function IsSupported(var Value: Cardinal): Boolean; static;
    class function GetStatus(var Status: Cardinal): Boolean; static;
    class function SetStatus(Status: Cardinal): Boolean; static;
    { Reads Size bytes of information; returns the service's result. }
    class function GetInfo(Selector: Cardinal; Size: Cardinal; out Info: TBytes;
      var Value1, Value2, Value3: Cardinal): LongInt; static;
    class function GetPlayStatus(out PlayStatus: TBytes): Boolean; static;
    class function SetPlayStatus(const PlayStatus: TBytes): Boolean; static;
    class function GetTimeSetting(out TimeSetting: TBytes): Boolean; static;
    class function SetTimeSetting(const TimeSetting: TBytes): Boolean; static;
  end;

  TPylixTorque = class
  public
    class function Init: Boolean; static;
    class function GetLevel(var Level: Cardinal): Boolean; static;
    class function SetLevel(Level: Cardinal): Boolean; static;
    class function IsSupported(var Value: Cardinal): Boolean; static;
    class function CheckOC(var Value: Cardinal): Boolean; static;
    class function CheckReboot(Selector: Cardinal; var Value: Cardinal): Boolean; static;
  end;

  { The switching calls return nothing, as pylix's do. }
  TPylixDoze = class
  public
    class function Init: Boolean; static;
    class function IsSupported(var Value: Cardinal): Boolean; static;
    class function CheckReboot(var Value: Cardinal): Boolean; static;
    class procedure Enable; static;
    class procedure Disable; static;
    class procedure Wake; static;
    class procedure Sleep; static;
    class procedure Sound(On_: Boolean); static;
    class procedure Screen(On_: Boolean); static;
  end;

  TPylixHush = class
  public
    class function IsSupported(var Value: Cardinal): Boolean; static;
    class function CheckReboot(Selector: Cardinal; var Value: Cardinal): Boolean; static;
    class procedure Wake; static;
    class procedure Sleep; static;
  end;

implementation

{$IFDEF PYLIX_RUNTIME_LOADING}
uses
  Windows;
{$ENDIF}

constructor EPylixError.Create(AKind: TPylixFailureKind; AHResult: HRESULT; const AMessage: string;
  AOriginal: Exception);
begin
  inherited Create(AMessage);
  FKind := AKind;
  FHResult := AHResult;
  FOriginal := AOriginal;
end;

destructor EPylixError.Destroy;
begin
  FOriginal.Free;
  inherited Destroy;
end;

function IsPylixFailure(E: Exception): Boolean;
begin
  Result := (E is EExternal) and (EExternal(E).ExceptionRecord <> nil);
  if Result then
    with EExternal(E).ExceptionRecord^ do
      Result := (Cardinal(ExceptionCode) = PYLIX_EXCEPTION_CODE) and
        (Integer(NumberParameters) >= PYLIX_EXCEPTION_PARAM_COUNT);
end;

function KindOf(Code: NativeUInt): TPylixFailureKind;
begin
  if (Code >= Ord(pfkAutomation)) and (Code <= Ord(pfkResource)) then
    Result := TPylixFailureKind(Code)
  else
    Result := pfkUnknown;
end;

function PylixErrorOf(E: Exception): EPylixError;
var
  Kind, HResult_, Text: NativeUInt;
  Original: Exception;
begin
  with EExternal(E).ExceptionRecord^ do
  begin
    { Pointers or pointer-sized integers, as the run-time library declares them. }
    Kind := NativeUInt(ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND]);
    HResult_ := NativeUInt(ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]);
    { The message is pylix's until the thread's next call: copied here. }
    Text := NativeUInt(ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]);
  end;
  { The handler frees E when it ends, unless it is acquired: then the new
    error owns it. }
  Original := nil;
  if ExceptObject = E then Original := Exception(AcquireExceptionObject);
  Result := EPylixError.Create(KindOf(Kind), HRESULT(Cardinal(HResult_)),
    string(AnsiString(PAnsiChar(Pointer(Text)))), Original);
end;

{ ---- Loading ---- }

{$IFNDEF PYLIX_RUNTIME_LOADING}

procedure PylixLoad;
begin
end;

{$ELSE}

var
  Module: HMODULE = 0;

const
  MachineX86 = $014C;
  MachineX64 = $8664;
  {$IFDEF CPU64}
  ProcessMachine = MachineX64;
  {$ELSE}
  ProcessMachine = MachineX86;
  {$ENDIF}

function ArchitectureName(Machine: Word): string;
begin
  case Machine of
    MachineX86: Result := 'x86 (32-bit)';
    MachineX64: Result := 'x64 (64-bit)';
  else
    Result := 'machine $' + IntToHex(Machine, 4);
  end;
end;

{ IMAGE_FILE_HEADER.Machine of a PE file, or 0 for anything else. }
function MachineOf(const Path: string): Word;
var
  F: THandle;
  Signature: Word;
  Header, PE: Cardinal;
begin
  Result := 0;
  F := FileOpen(Path, fmOpenRead or fmShareDenyNone);
  if F = THandle(-1) then Exit;
  try
    Signature := 0; Header := 0; PE := 0;
    if (FileRead(F, Signature, 2) <> 2) or (Signature <> $5A4D) then Exit;
    if (FileSeek(F, $3C, 0) <> $3C) or (FileRead(F, Header, 4) <> 4) then Exit;
    if (FileSeek(F, Int64(Header), 0) <> Int64(Header)) or (FileRead(F, PE, 4) <> 4) or
      (PE <> $00004550) then Exit;
    if FileRead(F, Result, 2) <> 2 then Result := 0;
  finally
    FileClose(F);
  end;
end;

procedure LoadFailure(Error: Cardinal; const Text: string);
begin
  raise EPylixError.Create(pfkLoad, HRESULT(Cardinal($80070000) or (Error and $FFFF)),
    Text + '; this ' + ArchitectureName(ProcessMachine) + ' program needs the ' +
    ArchitectureName(ProcessMachine) + ' pylix.dll beside it (the x86 (32-bit) DLL for 32-bit ' +
    'programs, the x64 (64-bit) one for 64-bit programs)');
end;

{ Sets the procedural variable at Target to the export Name, or says which
  one is missing. }
function Bind(Target: PPointer; const Name: AnsiString): Boolean;
begin
  Target^ := GetProcAddress(Module, PAnsiChar(Name));
  Result := Target^ <> nil;
end;

function BindAll(out Missing: string): Boolean;
const
  Names: array[0..43] of AnsiString = ('SPAPI_BREEZE_GetData', 'SPAPI_BREEZE_SetData',
    'SPAPI_GENERAL_GetList', 'SPAPI_GENERAL_ActivateDataPolling', 'SPAPI_GetItemCurrentValue',
    'SPAPI_CheckItemSupport', 'SPAPI_SENSOR_GetData', 'SPAPI_SENSOR_SetData',
    'SPAPI_SENSOR_GetStatus', 'SPAPI_CPU_GetCpuStaticInfo', 'SPAPI_CPU_GetCpuDynamicInfo',
    'SPAPI_OC_GetData', 'SPAPI_OC_SetData', 'SPAPI_KICK_GetData', 'SPAPI_KICK_SetData',
    'ChimeInit', 'ChimeIsSupport', 'ChimeGetStatus', 'ChimeGetInfo', 'ChimeSetStatus',
    'ChimeGetPlayStatus', 'ChimeSetPlayStatus', 'ChimeGetTimeSetting', 'ChimeSetTimeSetting',
    'TorqueInit', 'TorqueGetLevel', 'TorqueSetLevel', 'TorqueIsSupport', 'TorqueCheckOC',
    'TorqueCheckReboot', 'DozeInit', 'DozeIsSupport', 'DozeCheckReboot', 'DozeEnable',
    'DozeDisable', 'DozeWake', 'DozeSleep', 'DozeSound', 'DozeScreen', 'HushIsSupport',
    'HushCheckReboot', 'HushWake', 'HushSleep', 'PylixGetLastFailure');
var
  Targets: array[0..43] of PPointer;
  I: Integer;
begin
  { In the order of Names. }
  Targets[0] := @@SPAPI_BREEZE_GetData; Targets[1] := @@SPAPI_BREEZE_SetData;
  Targets[2] := @@SPAPI_GENERAL_GetList; Targets[3] := @@SPAPI_GENERAL_ActivateDataPolling;
  Targets[4] := @@SPAPI_GetItemCurrentValue; Targets[5] := @@SPAPI_CheckItemSupport;
  Targets[6] := @@SPAPI_SENSOR_GetData; Targets[7] := @@SPAPI_SENSOR_SetData;
  Targets[8] := @@SPAPI_SENSOR_GetStatus; Targets[9] := @@SPAPI_CPU_GetCpuStaticInfo;
  Targets[10] := @@SPAPI_CPU_GetCpuDynamicInfo; Targets[11] := @@SPAPI_OC_GetData;
  Targets[12] := @@SPAPI_OC_SetData; Targets[13] := @@SPAPI_KICK_GetData;
  Targets[14] := @@SPAPI_KICK_SetData; Targets[15] := @@ChimeInit;
  Targets[16] := @@ChimeIsSupport; Targets[17] := @@ChimeGetStatus;
  Targets[18] := @@ChimeGetInfo; Targets[19] := @@ChimeSetStatus;
  Targets[20] := @@ChimeGetPlayStatus; Targets[21] := @@ChimeSetPlayStatus;
  Targets[22] := @@ChimeGetTimeSetting; Targets[23] := @@ChimeSetTimeSetting;
  Targets[24] := @@TorqueInit; Targets[25] := @@TorqueGetLevel;
  Targets[26] := @@TorqueSetLevel; Targets[27] := @@TorqueIsSupport;
  Targets[28] := @@TorqueCheckOC; Targets[29] := @@TorqueCheckReboot;
  Targets[30] := @@DozeInit; Targets[31] := @@DozeIsSupport;
  Targets[32] := @@DozeCheckReboot; Targets[33] := @@DozeEnable;
  Targets[34] := @@DozeDisable; Targets[35] := @@DozeWake;
  Targets[36] := @@DozeSleep; Targets[37] := @@DozeSound;
  Targets[38] := @@DozeScreen; Targets[39] := @@HushIsSupport;
  Targets[40] := @@HushCheckReboot; Targets[41] := @@HushWake;
  Targets[42] := @@HushSleep; Targets[43] := @@PylixGetLastFailure;
  for I := Low(Names) to High(Names) do
    if not Bind(Targets[I], Names[I]) then
    begin
      Missing := string(Names[I]);
      Result := False;
      Exit;
    end;
  Missing := '';
  Result := True;
end;

{ Loads pylix.dll beside the program, or from the DLL search path when there
  is none; True when every export is bound. }
function TryLoad(out Error: Cardinal; out Text: string): Boolean;
var
  Path, Where, Missing: string;
  Machine: Word;
begin
  Result := Module <> 0;
  if Result then Exit;
  Path := ExtractFilePath(ParamStr(0)) + PylixDll;
  if FileExists(Path) then
  begin
    Where := 'pylix.dll at ' + Path;
    Machine := MachineOf(Path);
    if Machine <> ProcessMachine then
    begin
      Error := ERROR_BAD_EXE_FORMAT;
      Text := Where + ' is the ' + ArchitectureName(Machine) + ' DLL';
      Exit;
    end;
    Module := LoadLibrary(PChar(Path));
  end
  else
  begin
    Where := 'pylix.dll on the DLL search path';
    Module := LoadLibrary(PylixDll);
  end;
  if Module = 0 then
  begin
    Error := GetLastError;
    if FileExists(Path) or (Error = ERROR_BAD_EXE_FORMAT) then
      Text := Where + ' could not be loaded (error ' + IntToStr(Error) + ')'
    else
      Text := 'pylix.dll was found neither at ' + Path + ' nor on the DLL search path';
    Exit;
  end;
  if not BindAll(Missing) then
  begin
    FreeLibrary(Module);
    Module := 0;
    Error := ERROR_PROC_NOT_FOUND;
    Text := Where + ' has no export ' + Missing + ' (an older pylix.dll?)';
    Exit;
  end;
  Result := True;
end;

procedure PylixLoad;
var
  Error: Cardinal;
  Text: string;
begin
  if not TryLoad(Error, Text) then LoadFailure(Error, Text);
end;

{$ENDIF}

{ ---- Blocks of records ---- }

type
  TBlockFamily = (bfFans, bfSensors, bfOverclocking, bfKick);

const
  BlockRecordSize: array[TBlockFamily] of Integer =
    (PYLIX_FAN_RECORD_SIZE, PYLIX_SENSOR_RECORD_SIZE, PYLIX_OC_RECORD_SIZE, PYLIX_KICK_RECORD_SIZE);
  { How often a count-then-read reads again before it gives up on a growing list. }
  ReadAttempts = 4;

{ pylix copies as many records as the service says; room over the last count
  keeps a list that grows between the two calls inside the buffer. }
function Headroom(Count: LongInt): LongInt;
begin
  Result := Count div 2 + 8;
end;

function CallBlockRead(Family: TBlockFamily; const SensorName: AnsiString; Buffer: Pointer;
  var Count: LongInt; var Option: Cardinal): LongInt;
begin
  Result := 0;
  case Family of
    bfFans: Result := SPAPI_BREEZE_GetData(Buffer, Count);
    bfSensors: Result := SPAPI_SENSOR_GetData(PAnsiChar(SensorName), Buffer, Count);
    bfOverclocking: Result := SPAPI_OC_GetData(Buffer, Count, Option);
    bfKick: Result := SPAPI_KICK_GetData(Buffer, Count, Option);
  end;
end;

{ Learns the count with a null buffer, then reads with room over it, and again
  when the service left a count larger than the buffer. }
function ReadBlock(Family: TBlockFamily; const SensorName: AnsiString; var Option: Cardinal): TPylixRecords;
var
  Count, Capacity, Left, Attempt, I, Size: LongInt;
  Buffer: TBytes;
begin
  PylixLoad;
  Size := BlockRecordSize[Family];
  Result := nil;
  try
    Count := 0;
    CallBlockRead(Family, SensorName, nil, Count, Option);
    for Attempt := 1 to ReadAttempts do
    begin
      if Count <= 0 then Exit;
      Capacity := Count + Headroom(Count);
      SetLength(Buffer, Capacity * Size);
      Left := Capacity; { a service that takes the count as room sees the buffer's }
      CallBlockRead(Family, SensorName, @Buffer[0], Left, Option);
      if Left <= Capacity then
      begin
        if Left < 0 then Left := 0;
        SetLength(Result, Left);
        for I := 0 to Left - 1 do
        begin
          SetLength(Result[I], Size);
          Move(Buffer[I * Size], Result[I][0], Size);
        end;
        Exit;
      end;
      Count := Left;
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
  raise EInvalidOpException.Create('the service''s record count kept growing');
end;

function JoinRecords(const Records: TPylixRecords; Size: Integer): TBytes;
var
  I: Integer;
begin
  Result := nil;
  SetLength(Result, Length(Records) * Size + 1); { never empty: @Result[0] is valid }
  for I := 0 to High(Records) do
  begin
    if Length(Records[I]) <> Size then
      raise EArgumentException.CreateFmt('records[%d] must hold %d bytes', [I, Size]);
    Move(Records[I][0], Result[I * Size], Size);
  end;
end;

function WriteBlock(Family: TBlockFamily; const Records: TPylixRecords; Option: Cardinal): LongInt;
var
  Block: TBytes;
  Data: Pointer;
begin
  PylixLoad;
  Block := JoinRecords(Records, BlockRecordSize[Family]);
  if Length(Records) = 0 then Data := nil else Data := @Block[0];
  Result := 0;
  try
    case Family of
      bfFans: Result := SPAPI_BREEZE_SetData(Data, Length(Records), Option);
      bfSensors: Result := SPAPI_SENSOR_SetData(Data, Length(Records));
      bfOverclocking: Result := SPAPI_OC_SetData(Data, Length(Records), Option);
      bfKick: Result := SPAPI_KICK_SetData(Data, Length(Records), Option);
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixFans.Read: TPylixRecords;
var
  Unused: Cardinal;
begin
  Unused := 0;
  Result := ReadBlock(bfFans, '', Unused);
end;

class function TPylixFans.Write(const Records: TPylixRecords; Option: Cardinal): LongInt;
begin
  Result := WriteBlock(bfFans, Records, Option);
end;

class function TPylixSensors.Read(const SensorName: AnsiString): TPylixRecords;
var
  Unused: Cardinal;
begin
  Unused := 0;
  Result := ReadBlock(bfSensors, SensorName, Unused);
end;

class function TPylixSensors.Write(const Records: TPylixRecords): LongInt;
begin
  Result := WriteBlock(bfSensors, Records, 0);
end;

class function TPylixOverclocking.Read(out Option: Cardinal): TPylixRecords;
begin
  Option := 0;
  Result := ReadBlock(bfOverclocking, '', Option);
end;

class function TPylixOverclocking.Write(const Records: TPylixRecords; Option: Cardinal): LongInt;
begin
  Result := WriteBlock(bfOverclocking, Records, Option);
end;

class function TPylixKick.Read(out Option: Cardinal): TPylixRecords;
begin
  Option := 0;
  Result := ReadBlock(bfKick, '', Option);
end;

class function TPylixKick.Write(const Records: TPylixRecords; Option: Cardinal): LongInt;
begin
  Result := WriteBlock(bfKick, Records, Option);
end;

{ ---- Items ---- }

class function TPylixItems.GetList(ListSelector: Cardinal): TPylixNames;
var
  Count, Capacity, Read, Attempt, I, Length_: LongInt;
  Table: array of PAnsiChar;
  Names: TBytes;
  TableVariable: PPAnsiCharTable;
begin
  PylixLoad;
  Result := nil;
  try
    TableVariable := nil;
    Count := SPAPI_GENERAL_GetList(ListSelector, TableVariable, 0);
    for Attempt := 1 to ReadAttempts do
    begin
      if Count <= 0 then Exit;
      Capacity := Count + Headroom(Count);
      SetLength(Names, Capacity * PYLIX_NAME_ENTRY_SIZE);
      SetLength(Table, Capacity);
      for I := 0 to Capacity - 1 do
        Table[I] := PAnsiChar(@Names[I * PYLIX_NAME_ENTRY_SIZE]);
      TableVariable := @Table[0];
      Read := SPAPI_GENERAL_GetList(ListSelector, TableVariable, 0);
      if Read <= Capacity then
      begin
        if Read < 0 then Read := 0;
        SetLength(Result, Read);
        for I := 0 to Read - 1 do
        begin
          { A name fills its entry up to the first NUL; one of 30 characters has none. }
          Length_ := 0;
          while (Length_ < PYLIX_NAME_ENTRY_SIZE) and (Names[I * PYLIX_NAME_ENTRY_SIZE + Length_] <> 0) do
            Inc(Length_);
          SetString(Result[I], PAnsiChar(@Names[I * PYLIX_NAME_ENTRY_SIZE]), Length_);
        end;
        Exit;
      end;
      Count := Read;
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
  raise EInvalidOpException.Create('the service''s list kept growing');
end;

class function TPylixItems.ActivateDataPolling(PollingSelector: LongInt; Activate: Boolean): LongInt;
begin
  PylixLoad;
  try
    Result := SPAPI_GENERAL_ActivateDataPolling(PollingSelector, ByteBool(Activate));
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixItems.GetCurrentValue(Item: Cardinal; var CurrentValue: LongInt): LongInt;
begin
  PylixLoad;
  try
    Result := SPAPI_GetItemCurrentValue(Item, CurrentValue);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixItems.IsSupported(Item: Cardinal): Boolean;
begin
  PylixLoad;
  try
    Result := SPAPI_CheckItemSupport(Item);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixSensors.Status: Cardinal;
begin
  PylixLoad;
  try
    Result := SPAPI_SENSOR_GetStatus;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

{ ---- CPU ---- }

class function TPylixCpu.ReadStaticInfo(out Answer: LongInt): TBytes;
begin
  PylixLoad;
  Result := nil;
  SetLength(Result, PYLIX_CPU_STATIC_INFO_SIZE);
  try
    Answer := SPAPI_CPU_GetCpuStaticInfo(@Result[0]);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixCpu.ReadDynamicInfo(CpuSelector: Cardinal; out Answer: LongInt): TBytes;
begin
  PylixLoad;
  Result := nil;
  SetLength(Result, PYLIX_CPU_DYNAMIC_INFO_SIZE);
  try
    Answer := SPAPI_CPU_GetCpuDynamicInfo(@Result[0], CpuSelector);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

{ ---- Features ---- }

type
  { Every feature call that answers 1 or 0, by the shape of its arguments. }
  TFeatureCall = (fcChimeInit, fcChimeIsSupport, fcChimeGetStatus, fcChimeSetStatus,
    fcTorqueInit, fcTorqueGetLevel, fcTorqueSetLevel, fcTorqueIsSupport, fcTorqueCheckOC,
    fcTorqueCheckReboot, fcDozeInit, fcDozeIsSupport, fcDozeCheckReboot, fcHushIsSupport,
    fcHushCheckReboot);

{ One feature call, with its word argument and the variable it sends and
  reads back (calls that take none leave it alone). The one place where the
  feature calls are made and their failures translated. }
function Feature(Call: TFeatureCall; Word_: Cardinal; var Value: Cardinal): Boolean;
var
  Answer: LongInt;
begin
  PylixLoad;
  Answer := 0;
  try
    case Call of
      fcChimeInit: Answer := ChimeInit;
      fcChimeIsSupport: Answer := ChimeIsSupport(Value);
      fcChimeGetStatus: Answer := ChimeGetStatus(Value);
      fcChimeSetStatus: Answer := ChimeSetStatus(Word_);
      fcTorqueInit: Answer := TorqueInit;
      fcTorqueGetLevel: Answer := TorqueGetLevel(Value);
      fcTorqueSetLevel: Answer := TorqueSetLevel(Word_);
      fcTorqueIsSupport: Answer := TorqueIsSupport(Value);
      fcTorqueCheckOC: Answer := TorqueCheckOC(Value);
      fcTorqueCheckReboot: Answer := TorqueCheckReboot(Word_, Value);
      fcDozeInit: Answer := DozeInit;
      fcDozeIsSupport: Answer := DozeIsSupport(Value);
      fcDozeCheckReboot: Answer := DozeCheckReboot(Value);
      fcHushIsSupport: Answer := HushIsSupport(Value);
      fcHushCheckReboot: Answer := HushCheckReboot(Word_, Value);
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
  Result := Answer <> 0;
end;

{ A feature call without a variable. }
function Ask(Call: TFeatureCall; Word_: Cardinal): Boolean;
var
  Unused: Cardinal;
begin
  Unused := 0;
  Result := Feature(Call, Word_, Unused);
end;

class function TPylixChime.Init: Boolean;
begin
  Result := Ask(fcChimeInit, 0);
end;

class function TPylixChime.IsSupported(var Value: Cardinal): Boolean;
begin
  Result := Feature(fcChimeIsSupport, 0, Value);
end;

class function TPylixChime.GetStatus(var Status: Cardinal): Boolean;
begin
  Result := Feature(fcChimeGetStatus, 0, Status);
end;

class function TPylixChime.SetStatus(Status: Cardinal): Boolean;
begin
  Result := Ask(fcChimeSetStatus, Status);
end;

class function TPylixChime.GetInfo(Selector: Cardinal; Size: Cardinal; out Info: TBytes;
  var Value1, Value2, Value3: Cardinal): LongInt;
begin
  PylixLoad;
  SetLength(Info, Size + 1); { never empty: @Info[0] is valid }
  try
    Result := ChimeGetInfo(Selector, @Info[0], Size, Value1, Value2, Value3);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
  SetLength(Info, Size);
end;

type
  TChimeRecordCall = (crGetPlayStatus, crSetPlayStatus, crGetTimeSetting, crSetTimeSetting);

function ChimeRecord(Call: TChimeRecordCall; Data: Pointer): Boolean;
var
  Answer: LongInt;
begin
  PylixLoad;
  Answer := 0;
  try
    case Call of
      crGetPlayStatus: Answer := ChimeGetPlayStatus(Data);
      crSetPlayStatus: Answer := ChimeSetPlayStatus(Data);
      crGetTimeSetting: Answer := ChimeGetTimeSetting(Data);
      crSetTimeSetting: Answer := ChimeSetTimeSetting(Data);
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
  Result := Answer <> 0;
end;

procedure CheckRecord(const Rec: TBytes; Size: Integer; const Name: string);
begin
  if Length(Rec) <> Size then
    raise EArgumentException.CreateFmt('%s must hold %d bytes', [Name, Size]);
end;

class function TPylixChime.GetPlayStatus(out PlayStatus: TBytes): Boolean;
begin
  SetLength(PlayStatus, PYLIX_CHIME_PLAY_STATUS_SIZE);
  Result := ChimeRecord(crGetPlayStatus, @PlayStatus[0]);
end;

class function TPylixChime.SetPlayStatus(const PlayStatus: TBytes): Boolean;
begin
  CheckRecord(PlayStatus, PYLIX_CHIME_PLAY_STATUS_SIZE, 'PlayStatus');
  Result := ChimeRecord(crSetPlayStatus, @PlayStatus[0]);
end;

class function TPylixChime.GetTimeSetting(out TimeSetting: TBytes): Boolean;
begin
  SetLength(TimeSetting, PYLIX_CHIME_TIME_SETTING_SIZE);
  Result := ChimeRecord(crGetTimeSetting, @TimeSetting[0]);
end;

class function TPylixChime.SetTimeSetting(const TimeSetting: TBytes): Boolean;
begin
  CheckRecord(TimeSetting, PYLIX_CHIME_TIME_SETTING_SIZE, 'TimeSetting');
  Result := ChimeRecord(crSetTimeSetting, @TimeSetting[0]);
end;

class function TPylixTorque.Init: Boolean;
begin
  Result := Ask(fcTorqueInit, 0);
end;

class function TPylixTorque.GetLevel(var Level: Cardinal): Boolean;
begin
  Result := Feature(fcTorqueGetLevel, 0, Level);
end;

class function TPylixTorque.SetLevel(Level: Cardinal): Boolean;
begin
  Result := Ask(fcTorqueSetLevel, Level);
end;

class function TPylixTorque.IsSupported(var Value: Cardinal): Boolean;
begin
  Result := Feature(fcTorqueIsSupport, 0, Value);
end;

class function TPylixTorque.CheckOC(var Value: Cardinal): Boolean;
begin
  Result := Feature(fcTorqueCheckOC, 0, Value);
end;

class function TPylixTorque.CheckReboot(Selector: Cardinal; var Value: Cardinal): Boolean;
begin
  Result := Feature(fcTorqueCheckReboot, Selector, Value);
end;

class function TPylixDoze.Init: Boolean;
begin
  Result := Ask(fcDozeInit, 0);
end;

class function TPylixDoze.IsSupported(var Value: Cardinal): Boolean;
begin
  Result := Feature(fcDozeIsSupport, 0, Value);
end;

class function TPylixDoze.CheckReboot(var Value: Cardinal): Boolean;
begin
  Result := Feature(fcDozeCheckReboot, 0, Value);
end;

class function TPylixHush.IsSupported(var Value: Cardinal): Boolean;
begin
  Result := Feature(fcHushIsSupport, 0, Value);
end;

class function TPylixHush.CheckReboot(Selector: Cardinal; var Value: Cardinal): Boolean;
begin
  Result := Feature(fcHushCheckReboot, Selector, Value);
end;

type
  TSwitchCall = (scDozeEnable, scDozeDisable, scDozeWake, scDozeSleep, scDozeSound, scDozeScreen,
    scHushWake, scHushSleep);

{ One call that returns nothing. }
procedure Switch(Call: TSwitchCall; On_: Boolean);
begin
  PylixLoad;
  try
    case Call of
      scDozeEnable: DozeEnable;
      scDozeDisable: DozeDisable;
      scDozeWake: DozeWake;
      scDozeSleep: DozeSleep;
      scDozeSound: DozeSound(ByteBool(On_));
      scDozeScreen: DozeScreen(ByteBool(On_));
      scHushWake: HushWake;
      scHushSleep: HushSleep(0);
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class procedure TPylixDoze.Enable; begin Switch(scDozeEnable, False); end;
class procedure TPylixDoze.Disable; begin Switch(scDozeDisable, False); end;
class procedure TPylixDoze.Wake; begin Switch(scDozeWake, False); end;
class procedure TPylixDoze.Sleep; begin Switch(scDozeSleep, False); end;
class procedure TPylixDoze.Sound(On_: Boolean); begin Switch(scDozeSound, On_); end;
class procedure TPylixDoze.Screen(On_: Boolean); begin Switch(scDozeScreen, On_); end;
class procedure TPylixHush.Wake; begin Switch(scHushWake, False); end;
class procedure TPylixHush.Sleep; begin Switch(scHushSleep, False); end;

{$IFDEF PYLIX_RUNTIME_LOADING}
var
  QuietError: Cardinal;
  QuietText: string;

initialization
  { A quiet first try, so that direct calls work where pylix.dll is found;
    PylixLoad says why where it is not. }
  TryLoad(QuietError, QuietText);
{$ENDIF}
end.
