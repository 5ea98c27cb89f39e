{ read_sensors: prints the board's sensors through the Pascal binding
  (Pylix.pas), then makes a call that pylix refuses and prints the failure's
  kind, HRESULT and message.
    fpc -Mdelphi read_sensors.pas   (Pylix.pas on the unit path), or Delphi;
  pylix.dll beside the program, and the service provider or the SDK's
  simulator registered. }
program read_sensors;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, Pylix;

function CoInitializeEx(Reserved: Pointer; Model: Cardinal): HRESULT; stdcall; external 'ole32.dll';

const
  { SensorRecord fields, as the simulated service provider lays them out. }
  NameOffset = 0; NameSize = 32; UnitOffset = 32; UnitSize = 8;
  ValueOffset = 80; DivisorOffset = 84;

function Text(const Rec: TBytes; Offset, Size: Integer): string;
var
  Length_: Integer;
begin
  Length_ := 0;
  while (Length_ < Size) and (Rec[Offset + Length_] <> 0) do Inc(Length_);
  SetString(Result, PAnsiChar(@Rec[Offset]), Length_);
end;

function Field(const Rec: TBytes; Offset: Integer): LongInt;
begin
  Move(Rec[Offset], Result, 4);
end;

function KindName(Kind: Integer): string;
begin
  case Kind of
    PYLIX_FAILURE_AUTOMATION: Result := 'automation';
    PYLIX_FAILURE_VARIANT: Result := 'variant';
    PYLIX_FAILURE_NOT_READY: Result := 'not ready';
    PYLIX_FAILURE_CONTRACT: Result := 'contract';
    PYLIX_FAILURE_CONFIGURATION: Result := 'configuration';
    PYLIX_FAILURE_RESOURCE: Result := 'resource';
  else
    Result := 'unknown';
  end;
end;

var
  Sensor: TBytes;
  Divisor: LongInt;
  Level: PCardinal;
begin
  CoInitializeEx(nil, 0); { COINIT_MULTITHREADED }
  for Sensor in TPylixSensors.Read('') do
  begin
    Divisor := Field(Sensor, DivisorOffset);
    if Divisor = 0 then Divisor := 1;
    WriteLn(Text(Sensor, NameOffset, NameSize), ': ',
      FloatToStr(Field(Sensor, ValueOffset) / Divisor), ' ', Text(Sensor, UnitOffset, UnitSize));
  end;
  Level := nil;
  try
    { A null level pointer: pylix refuses it before anything reaches the service. }
    TPylixTorque.GetLevel(Level^);
    WriteLn('no failure');
    Halt(1);
  except
    on E: EPylixError do
      WriteLn(KindName(E.Kind), ' failure, HRESULT 0x', IntToHex(E.HResult, 8), ': ', E.Message);
  end;
end.
