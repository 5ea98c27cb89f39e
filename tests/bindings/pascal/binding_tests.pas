{ The Pascal binding as an application uses it (Pylix.pas from the installed
  SDK), against pylix.dll and the simulated service provider:
    binding_tests reads | writes | failures | configuration
                  | loading-missing | loading-other   (PYLIX_RUNTIME_LOADING)
  Each group prints one line per case and exits 1 when a case failed. }
program binding_tests;

{$MODE DELPHI}
{$APPTYPE CONSOLE}

uses
  SysUtils, Windows, Pylix, PylixSimulatedBoard;

const
  E_POINTER_ = HRESULT($80004003);
  E_INVALIDARG_ = HRESULT($80070057);
  CO_E_NOTINITIALIZED_ = HRESULT($800401F0);
  INVALID_DATATYPE = HRESULT($8007070C);

function CoInitializeEx(Reserved: Pointer; Model: Cardinal): HRESULT; stdcall; external 'ole32.dll';
procedure CoUninitialize; stdcall; external 'ole32.dll';

type
  ECheck = class(Exception);
  TCase = procedure;

var
  Failures: Integer = 0;

procedure Check(Condition: Boolean; const What: string);
begin
  if not Condition then raise ECheck.Create('expected ' + What);
end;

procedure Equal(Expected, Actual: Int64; const What: string);
begin
  if Expected <> Actual then
    raise ECheck.CreateFmt('%s: expected %d, got %d', [What, Expected, Actual]);
end;

procedure EqualText(const Expected, Actual: string; const What: string);
begin
  if Expected <> Actual then
    raise ECheck.CreateFmt('%s: expected "%s", got "%s"', [What, Expected, Actual]);
end;

procedure Run(const Name: string; Test: TCase);
begin
  try
    Test;
    WriteLn('ok   ', Name);
  except
    on E: Exception do
    begin
      Inc(Failures);
      WriteLn('FAIL ', Name, ': ', E.ClassName, ': ', E.Message);
    end;
  end;
end;

function Text(const Block: TBytes; Offset, Size: Integer): string;
var
  Length_: Integer;
begin
  Length_ := 0;
  while (Length_ < Size) and (Block[Offset + Length_] <> 0) do Inc(Length_);
  SetString(Result, PAnsiChar(@Block[Offset]), Length_);
end;

function Int(const Block: TBytes; Offset: Integer): LongInt;
begin
  Move(Block[Offset], Result, 4);
end;

procedure SetInt(var Block: TBytes; Offset: Integer; Value: LongInt);
begin
  Move(Value, Block[Offset], 4);
end;

{ ---- Every family read through the binding ---- }

procedure ReadFansCase;
var
  Fans: TPylixRecords;
  I: Integer;
begin
  Fans := TPylixFans.Read;
  Equal(4, Length(Fans), 'fans');
  for I := 0 to High(Fans) do Equal(PYLIX_FAN_RECORD_SIZE, Length(Fans[I]), 'fan record size');
  EqualText('CPU Fan', Text(Fans[0], 0, 32), 'first fan');
  EqualText('Pump', Text(Fans[3], 0, 32), 'last fan');
  Check(Int(Fans[3], 36) > 0, 'the pump turning');
end;

procedure ReadListsCase;
var
  Names: TPylixNames;
begin
  Names := TPylixItems.GetList(0);
  Equal(14, Length(Names), 'sensor names');
  EqualText('CPU Package', string(Names[0]), 'first sensor');
  EqualText('+3.3V', string(Names[6]), 'a sensor name');
  Equal(4, Length(TPylixItems.GetList(1)), 'fan names');
  Names := TPylixItems.GetList(2);
  Equal(16, Length(Names), 'item names');
  EqualText('CPU Load', string(Names[15]), 'last item');
  Equal(0, Length(TPylixItems.GetList(99)), 'names of an unknown list');
end;

procedure ReadItemsCase;
var
  Value: LongInt;
begin
  Check(TPylixItems.IsSupported(14), 'item 14 supported');
  Check(not TPylixItems.IsSupported(999), 'item 999 not supported');
  Value := -1;
  Equal(1, TPylixItems.GetCurrentValue(14, Value), 'result for a known item');
  Check(Value >= 800, 'a CPU clock in MHz');
  Value := 12345;
  Equal(0, TPylixItems.GetCurrentValue(999, Value), 'result for an unknown item');
  Equal(12345, Value, 'value of an unknown item');
end;

procedure ReadSensorsCase;
var
  All, Voltages: TPylixRecords;
begin
  All := TPylixSensors.Read('');
  Equal(14, Length(All), 'all sensors');
  Equal(PYLIX_SENSOR_RECORD_SIZE, Length(All[13]), 'sensor record size');
  EqualText('CPU Package', Text(All[0], 0, 32), 'first sensor');
  Voltages := TPylixSensors.Read('Voltage');
  Equal(5, Length(Voltages), 'voltage sensors');
  EqualText('V', Text(Voltages[0], 32, 8), 'a voltage''s unit');
  Equal(1, Length(TPylixSensors.Read('VRM')), 'one sensor by name');
  Equal(0, Length(TPylixSensors.Read('no such sensor')), 'sensors of an unknown name');
end;

procedure PollingCase;
begin
  Equal($C0000000, TPylixSensors.Status and $C0000000, 'polling bits at start');
  Equal(1, TPylixItems.ActivateDataPolling(0, False), 'switching off');
  Equal(0, TPylixSensors.Status and $C0000000, 'polling bits while off');
  Equal(1, TPylixItems.ActivateDataPolling(0, True), 'switching on');
  Equal($C0000000, TPylixSensors.Status and $C0000000, 'polling bits while on');
end;

procedure ReadCpuCase;
var
  Info: TBytes;
  Answer: LongInt;
begin
  Info := TPylixCpu.ReadStaticInfo(Answer);
  Equal(PYLIX_CPU_STATIC_INFO_SIZE, Length(Info), 'static size');
  EqualText('Simulated 8-Core Processor', Text(Info, 0, 32), 'processor');
  Equal(8, Int(Info, 32), 'cores');
  Info := TPylixCpu.ReadDynamicInfo(7, Answer);
  Equal(1, Answer, 'result for core 7');
  Equal(PYLIX_CPU_DYNAMIC_INFO_SIZE, Length(Info), 'dynamic size');
  EqualText('Core 7', Text(Info, 0, 16), 'core label');
  TPylixCpu.ReadDynamicInfo(8, Answer);
  Equal(0, Answer, 'result for core 8');
end;

procedure ReadSettingsCase;
var
  Option: Cardinal;
  Records: TPylixRecords;
begin
  Records := TPylixOverclocking.Read(Option);
  Equal(6, Length(Records), 'overclocking settings');
  EqualText('CPU Ratio', Text(Records[0], 0, 32), 'first setting');
  Equal(0, Option, 'overclocking option');
  Records := TPylixKick.Read(Option);
  Equal(4, Length(Records), 'KICK presets');
  EqualText('Turbo', Text(Records[2], 0, 32), 'third preset');
  Equal(1, Option, 'active preset');
end;

procedure ReadChimeCase;
var
  Value, Version, Melodies, Volume: Cardinal;
  Info, Play, Time: TBytes;
begin
  Value := 0;
  Check(TPylixChime.IsSupported(Value), 'chime support answered');
  Equal(1, Value and 1, 'supported bit');
  Check(TPylixChime.Init, 'chime init');
  Check(TPylixChime.GetStatus(Value), 'status answered');
  Equal(1, Value, 'status at power-on');
  Version := 0; Melodies := 0; Volume := 0;
  Equal(32, TPylixChime.GetInfo(0, 32, Info, Version, Melodies, Volume), 'identity length');
  Equal(32, Length(Info), 'information size');
  EqualText('Board chime', Text(Info, 0, 32), 'identity');
  Equal($0102, Version, 'firmware version');
  Equal(8, Melodies, 'melodies');
  Equal(100, Volume, 'highest volume');
  Check(TPylixChime.GetPlayStatus(Play), 'play status answered');
  Equal(PYLIX_CHIME_PLAY_STATUS_SIZE, Length(Play), 'play status size');
  Equal(50, Int(Play, 8), 'volume at power-on');
  Check(TPylixChime.GetTimeSetting(Time), 'time setting answered');
  Equal(PYLIX_CHIME_TIME_SETTING_SIZE, Length(Time), 'time setting size');
  Equal(7, Time[0], 'hour at power-on');
end;

procedure ReadFeaturesCase;
var
  Value: Cardinal;
begin
  Value := 0;
  Check(TPylixTorque.IsSupported(Value), 'torque support answered');
  Equal(1, Value and 1, 'torque supported');
  Check(TPylixTorque.Init, 'torque init');
  Value := 99;
  Check(TPylixTorque.GetLevel(Value), 'level answered');
  Equal(0, Value, 'level at power-on');
  Value := 99;
  Check(TPylixTorque.CheckOC(Value), 'overclock check answered');
  Equal(0, Value, 'standard does not overclock');
  Value := 99;
  Check(TPylixTorque.CheckReboot(3, Value), 'reboot check answered');
  Equal(1, Value, 'extreme takes a reboot');
  Value := 0;
  Check(TPylixDoze.IsSupported(Value), 'doze support answered');
  Equal(1, Value, 'doze support word at power-on');
  Check(TPylixDoze.Init, 'doze init');
  Value := 99;
  Check(TPylixDoze.CheckReboot(Value), 'doze reboot check answered');
  Equal(0, Value, 'doze reboot while disabled');
  Value := 0;
  Check(TPylixHush.IsSupported(Value), 'hush support answered');
  Equal(1, Value, 'hush support word at power-on');
  Value := 99;
  Check(TPylixHush.CheckReboot(0, Value), 'hush reboot check answered');
  Equal(0, Value, 'awake is wanted and running');
end;

{ ---- The simulated board's records ---- }

procedure RoundTrip(const Records: TPylixRecords; Size: Integer; const What: string);
var
  Bytes, Again: TBytes;
  Buffer: array[0..255] of Byte;
begin
  Check(Length(Records) > 0, 'records of ' + What);
  for Bytes in Records do
  begin
    PylixSimDecode(Bytes, Buffer, Size);
    Again := PylixSimEncode(Buffer, Size);
    Check((Length(Again) = Length(Bytes)) and CompareMem(@Again[0], @Bytes[0], Size), What + ' bytes');
  end;
end;

function One(const Bytes: TBytes): TPylixRecords;
begin
  Result := nil;
  SetLength(Result, 1);
  Result[0] := Bytes;
end;

procedure RoundTripCase;
var
  Option: Cardinal;
  Answer: LongInt;
  Play, Time: TBytes;
begin
  Check(PylixIsSimulatedBoard, 'the simulator recognised');
  RoundTrip(TPylixFans.Read, SizeOf(TPylixSimFanRecord), 'fans');
  RoundTrip(TPylixSensors.Read(''), SizeOf(TPylixSimSensorRecord), 'sensors');
  RoundTrip(TPylixOverclocking.Read(Option), SizeOf(TPylixSimOcRecord), 'overclocking');
  RoundTrip(TPylixKick.Read(Option), SizeOf(TPylixSimKickRecord), 'KICK');
  RoundTrip(One(TPylixCpu.ReadStaticInfo(Answer)), SizeOf(TPylixSimCpuStaticInfo), 'CPU');
  RoundTrip(One(TPylixCpu.ReadDynamicInfo(2, Answer)), SizeOf(TPylixSimCpuDynamicInfo), 'core');
  TPylixChime.GetPlayStatus(Play);
  TPylixChime.GetTimeSetting(Time);
  RoundTrip(One(Play), SizeOf(TPylixSimChimePlayStatus), 'play status');
  RoundTrip(One(Time), SizeOf(TPylixSimChimeTimeSetting), 'time setting');
end;

procedure TypedFieldsCase;
var
  Fan: TPylixSimFanRecord;
  Sensor: TPylixSimSensorRecord;
  Core: TPylixSimCpuDynamicInfo;
  Answer: LongInt;
  Short: TBytes;
  Refused: Boolean;
begin
  PylixSimDecode(TPylixFans.Read[3], Fan, SizeOf(Fan));
  EqualText('Pump', PylixSimText(Fan.Name), 'last fan');
  Equal(3, Fan.Index, 'its index');
  Check(Fan.SpeedRpm > 0, 'the pump turning');
  Equal(PYLIX_SIM_FAN_FLAG_PRESENT, Fan.Flags and PYLIX_SIM_FAN_FLAG_PRESENT, 'present');
  PylixSimDecode(TPylixSensors.Read('+3.3V')[0], Sensor, SizeOf(Sensor));
  EqualText('V', PylixSimText(Sensor.&Unit), 'unit');
  Equal(PYLIX_SIM_SENSOR_VOLTAGE, Sensor.Kind, 'kind');
  Check((Sensor.Value > 3000 * Sensor.Divisor div 1000) and (Sensor.Value < 3600 * Sensor.Divisor div 1000),
    'a reading near 3.3 V');
  PylixSimDecode(TPylixCpu.ReadDynamicInfo(5, Answer), Core, SizeOf(Core));
  EqualText('Core 5', PylixSimText(Core.&Label), 'core label');
  Equal(5, Core.Core, 'core');
  SetLength(Short, SizeOf(Fan) - 1);
  Refused := False;
  try
    PylixSimDecode(Short, Fan, SizeOf(Fan));
  except
    on E: EArgumentException do Refused := True;
  end;
  Check(Refused, 'a record of the wrong size refused');
end;

procedure Reads;
begin
  Run('fans: every fan''s record', ReadFansCase);
  Run('items: the name lists, cut at their NUL', ReadListsCase);
  Run('items: support as a one-byte boolean, values by reference', ReadItemsCase);
  Run('sensors: names choose the records', ReadSensorsCase);
  Run('sensors and items: status word and polling by a one-byte boolean', PollingCase);
  Run('cpu: static and dynamic information', ReadCpuCase);
  Run('overclocking and kick: records and option word', ReadSettingsCase);
  Run('chime: support, status, information and records', ReadChimeCase);
  Run('torque, doze and hush: support and checks', ReadFeaturesCase);
  Run('simulated board: every record as its record type and back to the same bytes', RoundTripCase);
  Run('simulated board: fields decoded where the header puts them', TypedFieldsCase);
end;

{ ---- Writes read back ---- }

procedure WriteFansCase;
var
  Fans, One: TPylixRecords;
begin
  Fans := TPylixFans.Read;
  SetInt(Fans[2], 40, 55);
  SetInt(Fans[2], 44, 1);
  SetLength(One, 1);
  One[0] := Fans[2];
  Equal(1, TPylixFans.Write(One, 0), 'write result');
  Equal(55, Int(TPylixFans.Read[2], 40), 'duty read back');
  Equal(1, TPylixFans.Write(nil, 0), 'no records: 1 without calling the service');
end;

procedure WriteSensorsCase;
var
  Board: TPylixRecords;
begin
  Board := TPylixSensors.Read('Motherboard');
  SetInt(Board[0], 104, 61000);
  Equal(1, TPylixSensors.Write(Board), 'write result');
  Equal(61000, Int(TPylixSensors.Read('Motherboard')[0], 104), 'alarm high read back');
  Equal(3, TPylixSensors.Write(nil), 'no records: 3 without calling the service');
end;

procedure WriteSettingsCase;
var
  Option: Cardinal;
  Records, One: TPylixRecords;
begin
  Records := TPylixOverclocking.Read(Option);
  SetLength(One, 1);
  One[0] := Records[0];
  SetInt(One[0], 44, 48);
  Equal(1, TPylixOverclocking.Write(One, 1), 'overclocking write result');
  Equal(48, Int(TPylixOverclocking.Read(Option)[0], 44), 'ratio read back');
  Equal(1, Option, 'keep-on-reboot bit read back');
  Equal(0, TPylixOverclocking.Write(nil, 2), 'an unacceptable option refused');
  Records := TPylixKick.Read(Option);
  One[0] := Records[2];
  SetInt(One[0], 52, 150);
  Equal(1, TPylixKick.Write(One, 2), 'KICK write result');
  Records := TPylixKick.Read(Option);
  Equal(2, Option, 'active preset read back');
  Equal(150, Int(Records[2], 52), 'power limit read back');
end;

procedure WriteChimeCase;
var
  Status: Cardinal;
  Play, Time: TBytes;
begin
  Check(TPylixChime.Init, 'chime init');
  Check(TPylixChime.SetStatus(3), 'status written');
  Status := 0;
  TPylixChime.GetStatus(Status);
  Equal(3, Status, 'status read back');
  Check(not TPylixChime.SetStatus(8), 'an unknown status bit refused');
  TPylixChime.GetPlayStatus(Play);
  SetInt(Play, 8, 70);
  Check(TPylixChime.SetPlayStatus(Play), 'play status written');
  TPylixChime.GetPlayStatus(Play);
  Equal(70, Int(Play, 8), 'volume read back');
  TPylixChime.GetTimeSetting(Time);
  Time[0] := 8;
  Check(TPylixChime.SetTimeSetting(Time), 'time setting written');
  TPylixChime.GetTimeSetting(Time);
  Equal(8, Time[0], 'hour read back');
end;

procedure WriteTorqueCase;
var
  Value: Cardinal;
begin
  Check(TPylixTorque.Init, 'torque init');
  Check(TPylixTorque.SetLevel(2), 'level 2 set');
  Value := 0;
  TPylixTorque.GetLevel(Value);
  Equal(2, Value, 'level read back');
  TPylixTorque.CheckOC(Value);
  Equal(1, Value, 'turbo overclocks');
  Check(not TPylixTorque.SetLevel(9), 'an unknown level refused');
end;

procedure WriteDozeCase;
var
  Word_: Cardinal;
begin
  Check(TPylixDoze.Init, 'doze init');
  TPylixDoze.Enable;
  TPylixDoze.Sound(True);
  TPylixDoze.Screen(True);
  TPylixDoze.Sleep;
  Word_ := 0;
  TPylixDoze.IsSupported(Word_);
  Equal($3F, Word_, 'initialised, enabled, asleep, sound and screen on');
  TPylixDoze.Sound(False);
  TPylixDoze.Wake;
  TPylixDoze.IsSupported(Word_);
  Equal($27, Word_, 'awake, sound off');
  TPylixDoze.Disable;
  TPylixDoze.IsSupported(Word_);
  Equal($23, Word_, 'disabled');
end;

procedure WriteHushCase;
var
  Word_: Cardinal;
begin
  TPylixHush.Sleep;
  Word_ := 0;
  TPylixHush.IsSupported(Word_);
  Equal($5, Word_, 'sleep requested');
  TPylixHush.CheckReboot(1, Word_);
  Equal(1, Word_, 'asleep takes a reboot');
  TPylixHush.Wake;
  TPylixHush.IsSupported(Word_);
  Equal($1, Word_, 'awake again');
end;

procedure WriteTypedFanCase;
var
  Fan: TPylixSimFanRecord;
begin
  PylixSimDecode(TPylixFans.Read[1], Fan, SizeOf(Fan));
  Fan.Mode := PYLIX_SIM_FAN_MANUAL;
  Fan.DutyPercent := 65;
  Equal(1, TPylixFans.Write(One(PylixSimEncode(Fan, SizeOf(Fan))), PYLIX_SIM_FAN_WRITE_APPLY), 'write result');
  PylixSimDecode(TPylixFans.Read[1], Fan, SizeOf(Fan));
  Equal(65, Fan.DutyPercent, 'duty read back');
  Equal(PYLIX_SIM_FAN_MANUAL, Fan.Mode, 'mode read back');
end;

procedure Writes;
begin
  Run('simulated board: a fan written from its record is read back', WriteTypedFanCase);
  Run('fans: a manual duty written is read back', WriteFansCase);
  Run('sensors: an alarm limit written is read back', WriteSensorsCase);
  Run('overclocking and kick: values and option words read back', WriteSettingsCase);
  Run('chime: status and records written are read back', WriteChimeCase);
  Run('torque: a level set is read back', WriteTorqueCase);
  Run('doze: switches and state in the support word', WriteDozeCase);
  Run('hush: a sleep request shows in the word and the reboot check', WriteHushCase);
end;

{ ---- Failures ---- }

procedure Expect(E: Exception; Kind: TPylixFailureKind; HResult_: HRESULT; const Message: string);
begin
  Check(E is EPylixError, 'an EPylixError, got ' + E.ClassName);
  Equal(Ord(Kind), Ord(EPylixError(E).Kind), 'kind');
  Equal(Cardinal(HResult_), Cardinal(EPylixError(E).HResult), 'HRESULT');
  Check(Copy(E.Message, 1, Length(Message)) = Message,
    'a message starting "' + Message + '", got "' + E.Message + '"');
  Check(E.Message <> '', 'a message');
end;

type
  PTableVariable = ^PPAnsiCharTable;
  TRawCall = (rcFanCountNull, rcSensorCountNull, rcNameTableNull, rcTorqueLevelNull,
    rcChimeInfoNull, rcNegativeSensorCount, rcNegativeFanCount, rcKickRecordsNull);

{ A direct call of an export, translated as the binding's wrappers do. }
procedure RawCall(Call: TRawCall);
var
  Block: array[0..PYLIX_SENSOR_RECORD_SIZE - 1] of Byte;
begin
  FillChar(Block, SizeOf(Block), 0);
  try
    case Call of
      rcFanCountNull: SPAPI_BREEZE_GetData(nil, PLongInt(nil)^);
      rcSensorCountNull: SPAPI_SENSOR_GetData('', nil, PLongInt(nil)^);
      rcNameTableNull: SPAPI_GENERAL_GetList(0, PTableVariable(nil)^, 0);
      rcTorqueLevelNull: TorqueGetLevel(PCardinal(nil)^);
      rcChimeInfoNull: ChimeGetInfo(0, nil, 0, PCardinal(nil)^, PCardinal(nil)^, PCardinal(nil)^);
      rcNegativeSensorCount: SPAPI_SENSOR_SetData(@Block, -1);
      rcNegativeFanCount: SPAPI_BREEZE_SetData(@Block, -2, 0);
      rcKickRecordsNull: SPAPI_KICK_SetData(nil, 1, 0);
    end;
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

const
  ContractCases: array[TRawCall] of record
    Name: string;
    HResult_: HRESULT;
    Message: string;
  end = (
    (Name: 'fan count null'; HResult_: E_POINTER_; Message: 'null pointer'),
    (Name: 'sensor count null'; HResult_: E_POINTER_; Message: 'null pointer'),
    (Name: 'name table variable null'; HResult_: E_POINTER_; Message: 'null pointer'),
    (Name: 'torque level null'; HResult_: E_POINTER_; Message: 'null pointer'),
    (Name: 'chime info value null'; HResult_: E_POINTER_; Message: 'null pointer'),
    (Name: 'negative sensor count'; HResult_: E_INVALIDARG_; Message: 'negative record count -1'),
    (Name: 'negative fan count'; HResult_: E_INVALIDARG_; Message: 'negative record count -2'),
    (Name: 'null KICK records with a count'; HResult_: E_POINTER_; Message: 'null pointer'));

var
  CurrentCall: TRawCall;

procedure ContractCase;
begin
  try
    RawCall(CurrentCall);
  except
    on E: Exception do
    begin
      Expect(E, pfkContract, ContractCases[CurrentCall].HResult_,
        ContractCases[CurrentCall].Message);
      Exit;
    end;
  end;
  Check(False, 'a failure');
end;

procedure AutomationCase;
begin
  { Before CoInitializeEx: nothing of COM on the thread, nor in the process. }
  try
    TPylixSensors.Read('');
  except
    on E: Exception do
    begin
      Expect(E, pfkAutomation, CO_E_NOTINITIALIZED_, '');
      Exit;
    end;
  end;
  Check(False, 'a failure');
end;

var
  RaisedKind: Integer;
  RaisedKindExpected: TPylixFailureKind;

{ Raises the structured exception as pylix raises it, for the kinds that the
  simulator cannot provoke in a short test. }
procedure RaiseAsPylix(Code: Cardinal; Kind: Integer; Count: Cardinal);
var
  Parameters: array[0..2] of NativeUInt;
  Message: AnsiString;
begin
  Message := AnsiString('failure ' + IntToStr(Kind));
  Parameters[0] := NativeUInt(Kind);
  Parameters[1] := NativeUInt(Cardinal($80070000) or Cardinal(Kind));
  Parameters[2] := NativeUInt(PAnsiChar(Message));
  try
    RaiseException(Code, EXCEPTION_NONCONTINUABLE, Count, @Parameters[0]);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

procedure RecordCase;
begin
  try
    RaiseAsPylix(PYLIX_EXCEPTION_CODE, RaisedKind, 3);
  except
    on E: Exception do
    begin
      Expect(E, RaisedKindExpected, HRESULT(Cardinal($80070000) or Cardinal(RaisedKind)),
        'failure ' + IntToStr(RaisedKind));
      Exit;
    end;
  end;
  Check(False, 'a failure');
end;

procedure OtherExceptionsCase;
const
  Codes: array[0..1] of Cardinal = ($E0504C59, $E06D7363);
var
  I: Integer;
begin
  for I := 0 to High(Codes) do
    try
      RaiseAsPylix(Codes[I], PYLIX_FAILURE_CONTRACT, 3);
      Check(False, 'an exception');
    except
      on E: EPylixError do Check(False, 'code ' + IntToHex(Codes[I], 8) + ' not taken');
      on E: EExternal do ;
    end;
  try
    RaiseAsPylix(PYLIX_EXCEPTION_CODE, PYLIX_FAILURE_CONTRACT, 2);
    Check(False, 'an exception');
  except
    on E: EPylixError do Check(False, 'pylix''s code with two parameters not taken');
    on E: EExternal do ;
  end;
end;

procedure AccessViolationCase;
begin
  try
    { pylix turns a short caller block into its contract failure, so the
      access violation is raised as the system raises one. }
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nil);
  except
    on E: EExternal do
      if IsPylixFailure(E) then raise PylixErrorOf(E) else raise;
  end;
end;

procedure AccessViolationStaysCase;
begin
  try
    AccessViolationCase;
  except
    on E: EPylixError do Check(False, 'not an EPylixError');
    on E: EAccessViolation do Exit;
  end;
  Check(False, 'an access violation');
end;

procedure OriginalCase;
begin
  try
    TPylixTorque.GetLevel(PCardinal(nil)^);
  except
    on E: EPylixError do
    begin
      Check(E.Original is EExternal, 'the EExternal as Original');
      Equal(PYLIX_EXCEPTION_CODE, Cardinal(EExternal(E.Original).ExceptionRecord^.ExceptionCode), 'its code');
      Exit;
    end;
  end;
  Check(False, 'a failure');
end;

procedure NestedCase;
var
  Info: TBytes;
  V1, V2, V3: Cardinal;
  Inner: Boolean;
begin
  Inner := False;
  try
    try
      TPylixTorque.GetLevel(PCardinal(nil)^);
    finally
      { Another call that fails, made while the first failure unwinds. }
      V1 := 0; V2 := 0; V3 := 0;
      try
        TPylixChime.GetInfo(0, 65537, Info, V1, V2, V3);
      except
        on E: Exception do
        begin
          Expect(E, pfkAutomation, E_INVALIDARG_, '');
          Inner := True;
        end;
      end;
    end;
  except
    on E: ECheck do raise;
    on E: Exception do
    begin
      Check(Inner, 'the inner failure caught');
      Expect(E, pfkContract, E_POINTER_, 'null pointer');
      Exit;
    end;
  end;
  Check(False, 'a failure');
end;

procedure LastFailureCase;
var
  Info: TPylixFailureInfo;
begin
  try
    TPylixTorque.GetLevel(PCardinal(nil)^);
  except
    on E: EPylixError do
    begin
      FillChar(Info, SizeOf(Info), $5A);
      Equal(1, PylixGetLastFailure(Info), 'a failure on this thread');
      Equal(Ord(E.Kind), Info.Kind, 'kind');
      Equal(Cardinal(E.HResult), Cardinal(Info.HResult), 'HRESULT');
      EqualText(E.Message, string(AnsiString(PAnsiChar(@Info.Message[0]))), 'message');
      Exit;
    end;
  end;
  Check(False, 'a failure');
end;

procedure Failures_;
var
  Call: TRawCall;
  Kind: Integer;
begin
  Run('automation: a call before CoInitializeEx', AutomationCase);
  CoInitializeEx(nil, 0);
  for Call := Low(TRawCall) to High(TRawCall) do
  begin
    CurrentCall := Call;
    Run('contract: ' + ContractCases[Call].Name, ContractCase);
  end;
  for Kind := PYLIX_FAILURE_AUTOMATION to PYLIX_FAILURE_RESOURCE do
  begin
    RaisedKind := Kind;
    RaisedKindExpected := TPylixFailureKind(Kind);
    Run('record: kind ' + IntToStr(Kind) + ' as pylix raises it', RecordCase);
  end;
  RaisedKind := 9;
  RaisedKindExpected := pfkUnknown;
  Run('record: a kind this unit does not know is pfkUnknown', RecordCase);
  Run('record: the EExternal kept as Original', OriginalCase);
  Run('nested: a failure while the first unwinds leaves each handler its own', NestedCase);
  Run('last failure: PylixGetLastFailure holds what the exception carried', LastFailureCase);
  Run('record: other structured exceptions stay EExternal', OtherExceptionsCase);
  Run('access violation: stays EAccessViolation', AccessViolationStaysCase);
end;

{ ---- EXEPATH that is not a string, with no service provider running ---- }

procedure ConfigurationCase;
var
  Key: HKEY;
  Saved: array[0..1023] of Byte;
  SavedType, SavedSize: DWORD;
  Zero: DWORD;
begin
  Equal(0, RegCreateKeyExA(HKEY_LOCAL_MACHINE, 'SOFTWARE\Tavmor\PYLIX', 0, nil, 0,
    KEY_QUERY_VALUE or KEY_SET_VALUE or KEY_WOW64_32KEY, nil, Key, nil), 'opening the key');
  try
    SavedSize := SizeOf(Saved);
    Equal(0, RegQueryValueExA(Key, 'EXEPATH', nil, @SavedType, @Saved[0], @SavedSize), 'reading EXEPATH');
    Zero := 0;
    Equal(0, RegSetValueExA(Key, 'EXEPATH', 0, REG_DWORD, @Zero, 4), 'writing a number');
    try
      try
        TPylixFans.Read;
        Check(False, 'a failure');
      except
        on E: ECheck do raise;
        on E: Exception do
          Expect(E, pfkConfiguration, INVALID_DATATYPE, 'Invalid data type for ''EXEPATH''');
      end;
    finally
      RegSetValueExA(Key, 'EXEPATH', 0, SavedType, @Saved[0], SavedSize);
    end;
  finally
    RegCloseKey(Key);
  end;
end;

{ ---- Loading pylix.dll at run time (PYLIX_RUNTIME_LOADING) ---- }

const
{$IFDEF CPU64}
  OwnArchitecture = 'x64 (64-bit)';
  OtherArchitecture = 'x86 (32-bit)';
{$ELSE}
  OwnArchitecture = 'x86 (32-bit)';
  OtherArchitecture = 'x64 (64-bit)';
{$ENDIF}

var
  LoadLayout: string;

procedure LoadingCase;
var
  Beside: string;
  Raised: Boolean;
  Attempt: Integer;
begin
  Beside := ExtractFilePath(ParamStr(0)) + 'pylix.dll';
  for Attempt := 1 to 2 do { a failed load is no load: the second call says it again }
  begin
    Raised := False;
    try
      TPylixFans.Read;
    except
      on E: EPylixError do
      begin
        Raised := True;
        WriteLn('  ', E.Message);
        Equal(Ord(pfkLoad), Ord(E.Kind), 'kind');
        Check(E.Original = nil, 'no EExternal behind it');
        Check(Pos(OwnArchitecture, E.Message) > 0, 'this program''s architecture named');
        Check(Pos(OtherArchitecture, E.Message) > 0, 'the other architecture named');
        if LoadLayout = 'missing' then
        begin
          Equal(Cardinal($8007007E), Cardinal(E.HResult), 'HRESULT of a missing module');
          Check(Pos(Beside, E.Message) > 0, 'the place beside the program named');
        end
        else
        begin
          Equal(Cardinal($800700C1), Cardinal(E.HResult), 'HRESULT of a bad image');
          Check(Pos(Beside + ' is the ' + OtherArchitecture + ' DLL', E.Message) > 0,
            'the DLL''s path and architecture named');
        end;
      end;
    end;
    Check(Raised, 'an EPylixError');
  end;
end;

procedure Loading(const Layout: string);
begin
{$IFDEF PYLIX_RUNTIME_LOADING}
  LoadLayout := Layout;
  if Layout = 'missing' then
    Run('loading: no pylix.dll names the place looked in and both architectures', LoadingCase)
  else
    Run('loading: a pylix.dll of the other architecture is named with its path', LoadingCase);
{$ELSE}
  WriteLn('the loading groups need PYLIX_RUNTIME_LOADING');
  Halt(2);
{$ENDIF}
end;

var
  Group: string;
begin
  Group := ParamStr(1);
  if Group = 'failures' then
    Failures_
  else if Copy(Group, 1, 8) = 'loading-' then
    Loading(Copy(Group, 9, MaxInt))
  else
  begin
    CoInitializeEx(nil, 0);
    if Group = 'reads' then Reads
    else if Group = 'writes' then Writes
    else if Group = 'configuration' then Run('configuration: EXEPATH holding a number', ConfigurationCase)
    else
    begin
      WriteLn('usage: binding_tests reads|writes|failures|configuration');
      Halt(2);
    end;
  end;
  if Failures = 0 then WriteLn('all passed') else WriteLn(Failures, ' failed');
  if Failures <> 0 then Halt(1);
end.
