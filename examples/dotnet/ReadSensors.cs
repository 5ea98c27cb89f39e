// ReadSensors: prints the board's sensors through the C# binding, decoded with the
// simulated board's structs when the service is pylix's simulator, then makes a call that
// pylix refuses and prints the failure's kind, HRESULT and message.
//   mcs -target:exe -out:ReadSensors.dll Pylix.cs PylixSimulatedBoard.cs ReadSensors.cs
// (or a project with a PackageReference to Pylix); the pylix.dll of the process's
// architecture beside the program or under runtimes\win-x86\native / runtimes\win-x64\native,
// and the service provider or the SDK's simulator registered.
using System;
using System.Globalization;
using System.Runtime.InteropServices;
using Pylix;

static class ReadSensors
{
    // pylix needs COM on the calling thread, and the runtime does not always set it up
    // for the main thread: S_FALSE or RPC_E_CHANGED_MODE mean the thread had it already.
    [DllImport("ole32.dll")] static extern int CoInitializeEx(IntPtr reserved, uint model);
    const uint COINIT_MULTITHREADED = 0;

    static int Main()
    {
        CoInitializeEx(IntPtr.Zero, COINIT_MULTITHREADED);
        byte[][] records = Sensors.Read("");
        if (SimulatedBoard.IsSimulated())
        {
            foreach (var sensor in SimulatedBoard.Decode<SimulatedBoard.SensorRecord>(records))
                Console.WriteLine("{0}: {1} {2}", sensor.Name,
                    sensor.Reading.ToString(CultureInfo.InvariantCulture), sensor.Unit);
        }
        else
        {
            // A real board's service lays its records out its own way.
            Console.WriteLine("{0} sensor records of {1} bytes", records.Length, PylixConstants.SensorRecordSize);
        }
        try
        {
            // A null count pointer: pylix refuses it before anything reaches the service.
            PylixCall.Run(() => NativeMethods.SPAPI_SENSOR_GetData("", IntPtr.Zero, IntPtr.Zero));
        }
        catch (PylixException failure)
        {
            Console.WriteLine("{0} failure, HRESULT 0x{1:X8}: {2}", failure.Kind, failure.HResult,
                failure.Message);
            return 0;
        }
        Console.WriteLine("no failure");
        return 1;
    }
}
