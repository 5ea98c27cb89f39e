// ReadSensors: prints the board's sensors through the C# binding (Pylix.cs), then
// makes a call that pylix refuses and prints the failure's kind, HRESULT and message.
//   mcs -target:exe -out:ReadSensors.dll Pylix.cs ReadSensors.cs
// (or add both files to a .NET project); pylix.dll beside the program, and the
// service provider or the SDK's simulator registered.
using System;
using System.Runtime.InteropServices;
using System.Text;
using Pylix;

static class ReadSensors
{
    // SensorRecord fields, as the simulated service provider lays them out.
    const int NameOffset = 0, NameSize = 32, UnitOffset = 32, UnitSize = 8;
    const int ValueOffset = 80, DivisorOffset = 84;

    static string Text(byte[] record, int offset, int size)
    {
        int length = 0;
        while (length < size && record[offset + length] != 0) ++length;
        return Encoding.ASCII.GetString(record, offset, length);
    }

    // pylix needs COM on the calling thread, and the runtime does not always set it up
    // for the main thread: S_FALSE or RPC_E_CHANGED_MODE mean the thread had it already.
    [DllImport("ole32.dll")] static extern int CoInitializeEx(IntPtr reserved, uint model);
    const uint COINIT_MULTITHREADED = 0;

    static int Main()
    {
        CoInitializeEx(IntPtr.Zero, COINIT_MULTITHREADED);
        foreach (byte[] sensor in Sensors.Read(""))
        {
            double divisor = BitConverter.ToInt32(sensor, DivisorOffset);
            double reading = BitConverter.ToInt32(sensor, ValueOffset) / (divisor == 0 ? 1 : divisor);
            Console.WriteLine("{0}: {1} {2}", Text(sensor, NameOffset, NameSize),
                reading.ToString(System.Globalization.CultureInfo.InvariantCulture),
                Text(sensor, UnitOffset, UnitSize));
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
