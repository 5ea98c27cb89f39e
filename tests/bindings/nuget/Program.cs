// The consumer of the Pylix package: reads the simulated board through the package's
// assembly and prints which pylix.dll the process loaded, which must be the package's own
// of the process's architecture.
using System;
using System.Runtime.InteropServices;
using System.Text;
using Pylix;

static class Program
{
    [DllImport("ole32.dll")] static extern int CoInitializeEx(IntPtr reserved, uint model);
    [DllImport("kernel32.dll", CharSet = CharSet.Unicode)] static extern IntPtr GetModuleHandleW(string name);
    [DllImport("kernel32.dll", CharSet = CharSet.Unicode)]
    static extern int GetModuleFileNameW(IntPtr module, StringBuilder path, int size);

    static int Main()
    {
        CoInitializeEx(IntPtr.Zero, 0);
        var fans = SimulatedBoard.Decode<SimulatedBoard.FanRecord>(Fans.Read());
        Console.WriteLine("fans: " + fans.Length + ", the first " + fans[0].Name);
        Console.WriteLine("simulated: " + SimulatedBoard.IsSimulated());
        var path = new StringBuilder(1024);
        GetModuleFileNameW(GetModuleHandleW("pylix.dll"), path, path.Capacity);
        Console.WriteLine("loaded: " + path);
        try
        {
            uint level = 0;
            Torque.Init();
            Torque.GetLevel(ref level);
            PylixCall.Run(() => NativeMethods.TorqueGetLevel(IntPtr.Zero));
        }
        catch (PylixException failure)
        {
            Console.WriteLine("failure: " + failure.Kind + " 0x" + failure.HResult.ToString("X8") + " " +
                              failure.Message);
        }
        return 0;
    }
}
