{ Pylix.pas - the Delphi and Free Pascal binding of pylix.dll.

  Add the unit to the application's project and put pylix.dll beside the
  program. It holds:
    - the 43 exports exactly as pylix.h declares them (stdcall, external
      'pylix.dll'): by-reference parameters as var parameters (pass
      PLongInt(nil)^ for a null pointer), blocks as untyped pointers,
      one-byte booleans as ByteBool;
    - EPylixError: the failure's kind (PYLIX_FAILURE_*), HRESULT and message;
    - thin stateless wrappers, one class per family (TPylixSensors.Read,
      TPylixFans.Write, TPylixTorque.GetLevel, ...), that raise EPylixError
      for a pylix failure. Records stay bytes (TBytes of the record size):
      the board's service lays them out.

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

  { A failure that pylix raised. }
  EPylixError = class(Exception)
  private
    FKind: Integer;
    FHResult: HRESULT;
  public
    constructor Create(AKind: Integer; AHResult: HRESULT; const AMessage: string);
    property Kind: Integer read FKind;       { PYLIX_FAILURE_* }
    property HResult: HRESULT read FHResult;
  end;

  TPylixRecords = array of TBytes;
  TPylixNames = array of AnsiString;

{ ---- The exports ------------------------------------------------------------ }

{ Fan control (ordinals 1, 2) }
function SPAPI_BREEZE_GetData(Records: Pointer; var Count: LongInt): LongInt; stdcall; external PylixDll;
function SPAPI_BREEZE_SetData(Records: Pointer; Count: LongInt; Option: Cardinal): LongInt; stdcall; external PylixDll;

{ Item list, polling and item queries (ordinals 3, 4, 12, 13) }
function SPAPI_GENERAL_GetList(ListSelector: Cardinal; var NameTable: PPAnsiCharTable;
  Reserved: Cardinal): LongInt; stdcall; external PylixDll;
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
function ChimeGetInfo(Selector: Cardinal; Buffer: Pointer; BufferSize: Cardinal;
  var Value1, Value2, Value3: Cardinal): LongInt; stdcall; external PylixDll;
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

{ ---- Failures ---------------------------------------------------------------- }

{ Whether E is a pylix failure (code PYLIX_EXCEPTION_CODE with its parameters). }
function IsPylixFailure(E: Exception): Boolean;
{ A new EPylixError with the failure's kind, HRESULT and message; E must be one. }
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

constructor EPylixError.Create(AKind: Integer; AHResult: HRESULT; const AMessage: string);
begin
  inherited Create(AMessage);
  FKind := AKind;
  FHResult := AHResult;
end;

function IsPylixFailure(E: Exception): Boolean;
begin
  Result := (E is EExternal) and (EExternal(E).ExceptionRecord <> nil);
  if Result then
    with EExternal(E).ExceptionRecord^ do
      Result := (Cardinal(ExceptionCode) = PYLIX_EXCEPTION_CODE) and
        (Integer(NumberParameters) >= PYLIX_EXCEPTION_PARAM_COUNT);
end;

function PylixErrorOf(E: Exception): EPylixError;
var
  Kind, HResult_, Text: NativeUInt;
begin
  with EExternal(E).ExceptionRecord^ do
  begin
    { Pointers or pointer-sized integers, as the run-time library declares them. }
    Kind := NativeUInt(ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND]);
    HResult_ := NativeUInt(ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]);
    { The message is pylix's until the thread's next call: copied here. }
    Text := NativeUInt(ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]);
  end;
  Result := EPylixError.Create(Integer(Kind), HRESULT(Cardinal(HResult_)),
    string(AnsiString(PAnsiChar(Pointer(Text)))));
end;

{ ---- Blocks of records ---- }

type
  TBlockFamily = (bfFans, bfSensors, bfOverclocking, bfKick);

const
  BlockRecordSize: array[TBlockFamily] of Integer =
    (PYLIX_FAN_RECORD_SIZE, PYLIX_SENSOR_RECORD_SIZE, PYLIX_OC_RECORD_SIZE, PYLIX_KICK_RECORD_SIZE);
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
  case Family of
    bfFans: Result := SPAPI_BREEZE_GetData(Buffer, Count);
    bfSensors: Result := SPAPI_SENSOR_GetData(PAnsiChar(SensorName), Buffer, Count);
    bfOverclocking: Result := SPAPI_OC_GetData(Buffer, Count, Option);
  else
    Result := SPAPI_KICK_GetData(Buffer, Count, Option);
  end;
end;

{ Learns the count with a null buffer, then reads with room over it, and again
  when the service left a count larger than the buffer. }
function ReadBlock(Family: TBlockFamily; const SensorName: AnsiString; var Option: Cardinal): TPylixRecords;
var
  Count, Capacity, Left, Attempt, I, Size: LongInt;
  Buffer: TBytes;
begin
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
  Block := JoinRecords(Records, BlockRecordSize[Family]);
  if Length(Records) = 0 then Data := nil else Data := @Block[0];
  try
    case Family of
      bfFans: Result := SPAPI_BREEZE_SetData(Data, Length(Records), Option);
      bfSensors: Result := SPAPI_SENSOR_SetData(Data, Length(Records));
      bfOverclocking: Result := SPAPI_OC_SetData(Data, Length(Records), Option);
    else
      Result := SPAPI_KICK_SetData(Data, Length(Records), Option);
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
  try
    Result := SPAPI_GENERAL_ActivateDataPolling(PollingSelector, ByteBool(Activate));
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixItems.GetCurrentValue(Item: Cardinal; var CurrentValue: LongInt): LongInt;
begin
  try
    Result := SPAPI_GetItemCurrentValue(Item, CurrentValue);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixItems.IsSupported(Item: Cardinal): Boolean;
begin
  try
    Result := SPAPI_CheckItemSupport(Item);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

class function TPylixSensors.Status: Cardinal;
begin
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
  TFeatureCall = (fcChimeInit, fcChimeIsSupport, fcChimeGetStatus, fcChimeSetStatus,
    fcTorqueInit, fcTorqueGetLevel, fcTorqueSetLevel, fcTorqueIsSupport, fcTorqueCheckOC,
    fcTorqueCheckReboot, fcDozeInit, fcDozeIsSupport, fcDozeCheckReboot, fcHushIsSupport,
    fcHushCheckReboot);

{ One feature call that answers 1 or 0, with its word argument and variable. }
function Feature(Call: TFeatureCall; Word_: Cardinal; var Value: Cardinal): Boolean;
var
  Answer: LongInt;
begin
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
    else
      Answer := HushCheckReboot(Word_, Value);
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
  Result := Answer <> 0;
end;

function NoValue: Cardinal;
begin
  Result := 0;
end;

class function TPylixChime.Init: Boolean;
var V: Cardinal;
begin
  V := NoValue;
  Result := Feature(fcChimeInit, 0, V);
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
var V: Cardinal;
begin
  V := NoValue;
  Result := Feature(fcChimeSetStatus, Status, V);
end;

class function TPylixChime.GetInfo(Selector: Cardinal; Size: Cardinal; out Info: TBytes;
  var Value1, Value2, Value3: Cardinal): LongInt;
begin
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
  try
    case Call of
      crGetPlayStatus: Answer := ChimeGetPlayStatus(Data);
      crSetPlayStatus: Answer := ChimeSetPlayStatus(Data);
      crGetTimeSetting: Answer := ChimeGetTimeSetting(Data);
    else
      Answer := ChimeSetTimeSetting(Data);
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
var V: Cardinal;
begin
  V := NoValue;
  Result := Feature(fcTorqueInit, 0, V);
end;

class function TPylixTorque.GetLevel(var Level: Cardinal): Boolean;
begin
  Result := Feature(fcTorqueGetLevel, 0, Level);
end;

class function TPylixTorque.SetLevel(Level: Cardinal): Boolean;
var V: Cardinal;
begin
  V := NoValue;
  Result := Feature(fcTorqueSetLevel, Level, V);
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
var V: Cardinal;
begin
  V := NoValue;
  Result := Feature(fcDozeInit, 0, V);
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
  try
    case Call of
      scDozeEnable: DozeEnable;
      scDozeDisable: DozeDisable;
      scDozeWake: DozeWake;
      scDozeSleep: DozeSleep;
      scDozeSound: DozeSound(ByteBool(On_));
      scDozeScreen: DozeScreen(ByteBool(On_));
      scHushWake: HushWake;
    else
      HushSleep(0);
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

end.
