{ read_sensors: prints the board's sensors through the Pascal binding,
  decoded with the simulated board's records when the service is pylix's
  simulator, then makes a call that pylix refuses and prints the failure's
  kind, HRESULT and message.
    fpc -Mdelphi read_sensors.pas   (Pylix.pas and PylixSimulatedBoard.pas on
                                     the unit path), or Delphi;
  the pylix.dll of the program's architecture beside the program, and the
  service provider or the SDK's simulator registered. }
program read_sensors;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, Pylix, PylixSimulatedBoard;

function CoInitializeEx(Reserved: Pointer; Model: Cardinal): HRESULT; stdcall; external 'ole32.dll';

const
  KindNames: array[TPylixFailureKind] of string = ('unknown', 'automation', 'variant',
    'not ready', 'contract', 'configuration', 'resource', 'load');

var
  Records: TPylixRecords;
  Bytes: TBytes;
  Sensor: TPylixSimSensorRecord;
  Divisor: LongInt;
  Level: PCardinal;
begin
  CoInitializeEx(nil, 0); { COINIT_MULTITHREADED }
  Records := TPylixSensors.Read('');
  if PylixIsSimulatedBoard then
    for Bytes in Records do
    begin
      PylixSimDecode(Bytes, Sensor, SizeOf(Sensor));
      Divisor := Sensor.Divisor;
      if Divisor = 0 then Divisor := 1;
      WriteLn(PylixSimText(Sensor.Name), ': ', FloatToStr(Sensor.Value / Divisor), ' ',
        PylixSimText(Sensor.&Unit));
    end
  else
    { A real board's service lays its records out its own way. }
    WriteLn(Length(Records), ' sensor records of ', PYLIX_SENSOR_RECORD_SIZE, ' bytes');
  Level := nil;
  try
    { A null level pointer: pylix refuses it before anything reaches the service. }
    TPylixTorque.GetLevel(Level^);
    WriteLn('no failure');
    Halt(1);
  except
    on E: EPylixError do
      WriteLn(KindNames[E.Kind], ' failure, HRESULT 0x', IntToHex(E.HResult, 8), ': ', E.Message);
  end;
end.
