// Pylix.cs - the C# binding of pylix.dll, for .NET Framework 4.x and .NET (Core), 32-bit
// (the x86 pylix.dll) and 64-bit (the x64 pylix.dll). Take the Pylix package (the assembly
// Pylix.Net.dll with both DLLs under runtimes/), build Pylix.csproj, or add this file and
// PylixSimulatedBoard.cs to the application's project.
//
//   Pylix.NativeMethods   the 43 exports and PylixGetLastFailure as pylix.h declares them;
//                         arrays are checked against what pylix copies before the call
//   Pylix.PylixException  what every wrapper below throws for a pylix failure
//   Pylix.Fans, Items, Sensors, Cpu, Overclocking, Kick, Chime, Torque, Doze,
//   Hush                  thin stateless wrappers: blocks of records as byte[]
//                         of the record size, one-byte booleans as bool
//   Pylix.SimulatedBoard  (PylixSimulatedBoard.cs) the simulated board's records as structs
//
// Records stay bytes: the board's service lays them out. COM must be initialised on
// every calling thread; measured under .NET Core 2.x, the runtime does not do it for the
// main thread of a console program (the first call fails with CO_E_NOTINITIALIZED,
// 0x800401F0), so call CoInitializeEx first there; threads whose apartment state is set
// before they start have it.
//
// The first call loads the pylix.dll of the process's architecture: beside this assembly,
// or in runtimes\win-x86\native or runtimes\win-x64\native (NuGet's layout), or on the
// DLL search path. One of the other architecture, or none, is an exception that says so.
//
// A pylix failure is a structured exception (code 0xE0504C58) whose parameters carry the
// failure's kind, HRESULT and message. P/Invoke turns it into an SEHException that keeps
// none of them, so the wrappers read the exception record in an exception filter, while
// pylix's frames and message are still there, and throw PylixException instead. Other
// structured exceptions pass unchanged: an access violation stays what the runtime makes
// of it.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Pylix
{
    /// <summary>The kinds of pylix failure (PYLIX_FAILURE_* in pylix.h).</summary>
    public enum PylixFailureKind
    {
        /// <summary>COM failed: object creation, method lookup or the invocation.</summary>
        Automation = 1,
        /// <summary>A VARIANT operation failed: array creation, array lock, result conversion.</summary>
        Variant = 2,
        /// <summary>The service provider did not signal readiness within the wait bound.</summary>
        NotReady = 3,
        /// <summary>An argument or the service's reply broke the call's contract; nothing was copied.</summary>
        Contract = 4,
        /// <summary>The registry value EXEPATH exists but cannot be read as a string.</summary>
        Configuration = 5,
        /// <summary>Memory or another resource of the calling process ran out.</summary>
        Resource = 6,
    }

    /// <summary>A failure that pylix raised: its kind, its HRESULT and pylix's message.</summary>
    public sealed class PylixException : Exception
    {
        public PylixException(PylixFailureKind kind, int hresult, string message, Exception inner)
            : base(message, inner)
        {
            Kind = kind;
            HResult = hresult;
        }

        public PylixFailureKind Kind { get; private set; }
    }

    /// <summary>Constants of pylix.h.</summary>
    public static class PylixConstants
    {
        public const uint ExceptionCode = 0xE0504C58;       // PYLIX_EXCEPTION_CODE
        public const int ExceptionParamKind = 0;            // PYLIX_EXCEPTION_PARAM_KIND
        public const int ExceptionParamHResult = 1;         // PYLIX_EXCEPTION_PARAM_HRESULT
        public const int ExceptionParamMessage = 2;         // PYLIX_EXCEPTION_PARAM_MESSAGE
        public const int ExceptionParamCount = 3;           // PYLIX_EXCEPTION_PARAM_COUNT
        public const int FailureMessageSize = 512;          // PYLIX_FAILURE_MESSAGE_SIZE
        public const int ServiceWaitTimeoutMs = 30000;      // PYLIX_SERVICE_WAIT_TIMEOUT_MS
        public const int NameEntrySize = 30;                // PYLIX_NAME_ENTRY_SIZE
        public const int FanRecordSize = 80;                // PYLIX_FAN_RECORD_SIZE
        public const int OcRecordSize = 80;                 // PYLIX_OC_RECORD_SIZE
        public const int KickRecordSize = 80;               // PYLIX_KICK_RECORD_SIZE
        public const int SensorRecordSize = 136;            // PYLIX_SENSOR_RECORD_SIZE
        public const int CpuStaticInfoSize = 60;            // PYLIX_CPU_STATIC_INFO_SIZE
        public const int CpuDynamicInfoSize = 152;          // PYLIX_CPU_DYNAMIC_INFO_SIZE
        public const int ChimePlayStatusSize = 24;          // PYLIX_CHIME_PLAY_STATUS_SIZE
        public const int ChimeTimeSettingSize = 12;         // PYLIX_CHIME_TIME_SETTING_SIZE
    }

    /// <summary>PYLIX_FAILURE_INFO: the calling thread's last failure, as PylixGetLastFailure copies it.</summary>
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct PylixFailureInfo
    {
        public PylixFailureKind Kind;
        public int HResult;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = PylixConstants.FailureMessageSize)]
        public string Message;
    }

    /// <summary>
    /// The 43 exports of pylix.h and its extension PylixGetLastFailure. A null byte[] or string
    /// is a null pointer; a byte[] shorter than what pylix copies into or out of it is refused
    /// with an ArgumentException naming the export, before the call. The IntPtr forms take any
    /// pointer, IntPtr.Zero included, unchecked. A call that fails raises the structured
    /// exception (an SEHException here): call the wrappers, or run the call in PylixCall.Run,
    /// to get a PylixException.
    /// </summary>
    public static class NativeMethods
    {
        // ---- Fan control (ordinals 1, 2)
        /// <param name="records">null to learn the count, else room for count records</param>
        public static int SPAPI_BREEZE_GetData(byte[] records, ref int count)
        {
            Blocks.Require(records, count, PylixConstants.FanRecordSize, "SPAPI_BREEZE_GetData", "records");
            return Imports.SPAPI_BREEZE_GetData(records, ref count);
        }
        public static int SPAPI_BREEZE_GetData(IntPtr records, IntPtr count)
        { PylixLibrary.Load(); return Imports.SPAPI_BREEZE_GetData(records, count); }
        public static int SPAPI_BREEZE_SetData(byte[] records, int count, uint option)
        {
            Blocks.Require(records, count, PylixConstants.FanRecordSize, "SPAPI_BREEZE_SetData", "records");
            return Imports.SPAPI_BREEZE_SetData(records, count, option);
        }

        // ---- Item list, polling and item queries (ordinals 3, 4, 12, 13)
        /// <param name="nameTable">the caller's variable holding its table of
        /// PYLIX_NAME_ENTRY_SIZE-byte buffers (unmanaged), or IntPtr.Zero to learn the count</param>
        public static int SPAPI_GENERAL_GetList(uint listSelector, ref IntPtr nameTable, uint reserved)
        { PylixLibrary.Load(); return Imports.SPAPI_GENERAL_GetList(listSelector, ref nameTable, reserved); }
        public static int SPAPI_GENERAL_GetList(uint listSelector, IntPtr nameTable, uint reserved)
        { PylixLibrary.Load(); return Imports.SPAPI_GENERAL_GetList(listSelector, nameTable, reserved); }
        public static int SPAPI_GENERAL_ActivateDataPolling(int pollingSelector, bool activate)
        { PylixLibrary.Load(); return Imports.SPAPI_GENERAL_ActivateDataPolling(pollingSelector, activate); }
        public static int SPAPI_GetItemCurrentValue(uint item, ref int currentValue)
        { PylixLibrary.Load(); return Imports.SPAPI_GetItemCurrentValue(item, ref currentValue); }
        public static int SPAPI_GetItemCurrentValue(uint item, IntPtr currentValue)
        { PylixLibrary.Load(); return Imports.SPAPI_GetItemCurrentValue(item, currentValue); }
        public static bool SPAPI_CheckItemSupport(uint item)
        { PylixLibrary.Load(); return Imports.SPAPI_CheckItemSupport(item); }

        // ---- Sensors (ordinals 7-9)
        /// <param name="sensorName">a name in the system's ANSI code page; one it cannot hold
        /// is an ArgumentException, never a near name</param>
        public static int SPAPI_SENSOR_GetData(string sensorName, byte[] records, ref int count)
        {
            Blocks.Require(records, count, PylixConstants.SensorRecordSize, "SPAPI_SENSOR_GetData", "records");
            return Imports.SPAPI_SENSOR_GetData(sensorName, records, ref count);
        }
        public static int SPAPI_SENSOR_GetData(string sensorName, IntPtr records, IntPtr count)
        { PylixLibrary.Load(); return Imports.SPAPI_SENSOR_GetData(sensorName, records, count); }
        public static int SPAPI_SENSOR_SetData(byte[] records, int count)
        {
            Blocks.Require(records, count, PylixConstants.SensorRecordSize, "SPAPI_SENSOR_SetData", "records");
            return Imports.SPAPI_SENSOR_SetData(records, count);
        }
        public static uint SPAPI_SENSOR_GetStatus()
        { PylixLibrary.Load(); return Imports.SPAPI_SENSOR_GetStatus(); }

        // ---- CPU information (ordinals 10, 11)
        public static int SPAPI_CPU_GetCpuStaticInfo(byte[] staticInfo)
        {
            Blocks.Require(staticInfo, 1, PylixConstants.CpuStaticInfoSize, "SPAPI_CPU_GetCpuStaticInfo", "staticInfo");
            return Imports.SPAPI_CPU_GetCpuStaticInfo(staticInfo);
        }
        public static int SPAPI_CPU_GetCpuDynamicInfo(byte[] dynamicInfo, uint cpuSelector)
        {
            Blocks.Require(dynamicInfo, 1, PylixConstants.CpuDynamicInfoSize, "SPAPI_CPU_GetCpuDynamicInfo",
                           "dynamicInfo");
            return Imports.SPAPI_CPU_GetCpuDynamicInfo(dynamicInfo, cpuSelector);
        }

        // ---- Overclocking settings (ordinals 5, 6) and KICK settings (29, 30)
        public static int SPAPI_OC_GetData(byte[] records, ref int count, ref uint option)
        {
            Blocks.Require(records, count, PylixConstants.OcRecordSize, "SPAPI_OC_GetData", "records");
            return Imports.SPAPI_OC_GetData(records, ref count, ref option);
        }
        public static int SPAPI_OC_GetData(IntPtr records, IntPtr count, IntPtr option)
        { PylixLibrary.Load(); return Imports.SPAPI_OC_GetData(records, count, option); }
        public static int SPAPI_OC_SetData(byte[] records, int count, uint option)
        {
            Blocks.Require(records, count, PylixConstants.OcRecordSize, "SPAPI_OC_SetData", "records");
            return Imports.SPAPI_OC_SetData(records, count, option);
        }
        public static int SPAPI_KICK_GetData(byte[] records, ref int count, ref uint option)
        {
            Blocks.Require(records, count, PylixConstants.KickRecordSize, "SPAPI_KICK_GetData", "records");
            return Imports.SPAPI_KICK_GetData(records, ref count, ref option);
        }
        public static int SPAPI_KICK_GetData(IntPtr records, IntPtr count, IntPtr option)
        { PylixLibrary.Load(); return Imports.SPAPI_KICK_GetData(records, count, option); }
        public static int SPAPI_KICK_SetData(byte[] records, int count, uint option)
        {
            Blocks.Require(records, count, PylixConstants.KickRecordSize, "SPAPI_KICK_SetData", "records");
            return Imports.SPAPI_KICK_SetData(records, count, option);
        }

        // ---- Chime (ordinals 14-22)
        public static int ChimeInit() { PylixLibrary.Load(); return Imports.ChimeInit(); }
        public static int ChimeIsSupport(ref uint value) { PylixLibrary.Load(); return Imports.ChimeIsSupport(ref value); }
        public static int ChimeIsSupport(IntPtr value) { PylixLibrary.Load(); return Imports.ChimeIsSupport(value); }
        public static int ChimeGetStatus(ref uint status) { PylixLibrary.Load(); return Imports.ChimeGetStatus(ref status); }
        public static int ChimeGetStatus(IntPtr status) { PylixLibrary.Load(); return Imports.ChimeGetStatus(status); }
        public static int ChimeSetStatus(uint status) { PylixLibrary.Load(); return Imports.ChimeSetStatus(status); }
        public static int ChimeGetInfo(uint selector, byte[] buffer, uint bufferSize,
                                       ref uint value1, ref uint value2, ref uint value3)
        {
            Blocks.Require(buffer, 1, bufferSize, "ChimeGetInfo", "buffer");
            return Imports.ChimeGetInfo(selector, buffer, bufferSize, ref value1, ref value2, ref value3);
        }
        public static int ChimeGetInfo(uint selector, IntPtr buffer, uint bufferSize,
                                       IntPtr value1, IntPtr value2, IntPtr value3)
        { PylixLibrary.Load(); return Imports.ChimeGetInfo(selector, buffer, bufferSize, value1, value2, value3); }
        public static int ChimeGetPlayStatus(byte[] playStatus)
        {
            Blocks.Require(playStatus, 1, PylixConstants.ChimePlayStatusSize, "ChimeGetPlayStatus", "playStatus");
            return Imports.ChimeGetPlayStatus(playStatus);
        }
        public static int ChimeSetPlayStatus(byte[] playStatus)
        {
            Blocks.Require(playStatus, 1, PylixConstants.ChimePlayStatusSize, "ChimeSetPlayStatus", "playStatus");
            return Imports.ChimeSetPlayStatus(playStatus);
        }
        public static int ChimeGetTimeSetting(byte[] timeSetting)
        {
            Blocks.Require(timeSetting, 1, PylixConstants.ChimeTimeSettingSize, "ChimeGetTimeSetting", "timeSetting");
            return Imports.ChimeGetTimeSetting(timeSetting);
        }
        public static int ChimeSetTimeSetting(byte[] timeSetting)
        {
            Blocks.Require(timeSetting, 1, PylixConstants.ChimeTimeSettingSize, "ChimeSetTimeSetting", "timeSetting");
            return Imports.ChimeSetTimeSetting(timeSetting);
        }

        // ---- Torque (ordinals 23-28)
        public static int TorqueInit() { PylixLibrary.Load(); return Imports.TorqueInit(); }
        public static int TorqueGetLevel(ref uint level) { PylixLibrary.Load(); return Imports.TorqueGetLevel(ref level); }
        public static int TorqueGetLevel(IntPtr level) { PylixLibrary.Load(); return Imports.TorqueGetLevel(level); }
        public static int TorqueSetLevel(uint level) { PylixLibrary.Load(); return Imports.TorqueSetLevel(level); }
        public static int TorqueIsSupport(ref uint value) { PylixLibrary.Load(); return Imports.TorqueIsSupport(ref value); }
        public static int TorqueIsSupport(IntPtr value) { PylixLibrary.Load(); return Imports.TorqueIsSupport(value); }
        public static int TorqueCheckOC(ref uint value) { PylixLibrary.Load(); return Imports.TorqueCheckOC(ref value); }
        public static int TorqueCheckOC(IntPtr value) { PylixLibrary.Load(); return Imports.TorqueCheckOC(value); }
        public static int TorqueCheckReboot(uint selector, ref uint value)
        { PylixLibrary.Load(); return Imports.TorqueCheckReboot(selector, ref value); }
        public static int TorqueCheckReboot(uint selector, IntPtr value)
        { PylixLibrary.Load(); return Imports.TorqueCheckReboot(selector, value); }

        // ---- Doze (ordinals 31-39)
        public static int DozeInit() { PylixLibrary.Load(); return Imports.DozeInit(); }
        public static int DozeIsSupport(ref uint value) { PylixLibrary.Load(); return Imports.DozeIsSupport(ref value); }
        public static int DozeIsSupport(IntPtr value) { PylixLibrary.Load(); return Imports.DozeIsSupport(value); }
        public static int DozeCheckReboot(ref uint value) { PylixLibrary.Load(); return Imports.DozeCheckReboot(ref value); }
        public static int DozeCheckReboot(IntPtr value) { PylixLibrary.Load(); return Imports.DozeCheckReboot(value); }
        public static void DozeEnable() { PylixLibrary.Load(); Imports.DozeEnable(); }
        public static void DozeDisable() { PylixLibrary.Load(); Imports.DozeDisable(); }
        public static void DozeWake() { PylixLibrary.Load(); Imports.DozeWake(); }
        public static void DozeSleep() { PylixLibrary.Load(); Imports.DozeSleep(); }
        public static void DozeSound(bool on) { PylixLibrary.Load(); Imports.DozeSound(on); }
        public static void DozeScreen(bool on) { PylixLibrary.Load(); Imports.DozeScreen(on); }

        // ---- Hush (ordinals 40-43)
        public static int HushIsSupport(ref uint value) { PylixLibrary.Load(); return Imports.HushIsSupport(ref value); }
        public static int HushIsSupport(IntPtr value) { PylixLibrary.Load(); return Imports.HushIsSupport(value); }
        public static int HushCheckReboot(uint selector, ref uint value)
        { PylixLibrary.Load(); return Imports.HushCheckReboot(selector, ref value); }
        public static int HushCheckReboot(uint selector, IntPtr value)
        { PylixLibrary.Load(); return Imports.HushCheckReboot(selector, value); }
        public static void HushWake() { PylixLibrary.Load(); Imports.HushWake(); }
        public static void HushSleep(uint reserved) { PylixLibrary.Load(); Imports.HushSleep(reserved); }

        // ---- The library's own extension (ordinal 44): never raises, needs no COM
        /// <summary>The calling thread's last pylix failure; returns 1, or 0 when it has had none.</summary>
        public static int PylixGetLastFailure(out PylixFailureInfo failure)
        { PylixLibrary.Load(); return Imports.PylixGetLastFailure(out failure); }
        /// <summary>With IntPtr.Zero, whether the calling thread has had a failure.</summary>
        public static int PylixGetLastFailure(IntPtr failure)
        { PylixLibrary.Load(); return Imports.PylixGetLastFailure(failure); }

        // The exports themselves. Strings go out in the ANSI code page without best-fit
        // mapping: a character it cannot hold throws instead of becoming a similar one.
        static class Imports
        {
            const string Dll = "pylix.dll";
            const CallingConvention Api = CallingConvention.StdCall;

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_BREEZE_GetData(byte[] records, ref int count);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_BREEZE_GetData(IntPtr records, IntPtr count);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_BREEZE_SetData(byte[] records, int count, uint option);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_GENERAL_GetList(uint listSelector, ref IntPtr nameTable, uint reserved);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_GENERAL_GetList(uint listSelector, IntPtr nameTable, uint reserved);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_GENERAL_ActivateDataPolling(int pollingSelector,
                [MarshalAs(UnmanagedType.U1)] bool activate);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_GetItemCurrentValue(uint item, ref int currentValue);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_GetItemCurrentValue(uint item, IntPtr currentValue);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            [return: MarshalAs(UnmanagedType.U1)]
            internal static extern bool SPAPI_CheckItemSupport(uint item);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true,
                       BestFitMapping = false, ThrowOnUnmappableChar = true)]
            internal static extern int SPAPI_SENSOR_GetData([MarshalAs(UnmanagedType.LPStr)] string sensorName,
                byte[] records, ref int count);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true,
                       BestFitMapping = false, ThrowOnUnmappableChar = true)]
            internal static extern int SPAPI_SENSOR_GetData([MarshalAs(UnmanagedType.LPStr)] string sensorName,
                IntPtr records, IntPtr count);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_SENSOR_SetData(byte[] records, int count);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern uint SPAPI_SENSOR_GetStatus();

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_CPU_GetCpuStaticInfo(byte[] staticInfo);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_CPU_GetCpuDynamicInfo(byte[] dynamicInfo, uint cpuSelector);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_OC_GetData(byte[] records, ref int count, ref uint option);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_OC_GetData(IntPtr records, IntPtr count, IntPtr option);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_OC_SetData(byte[] records, int count, uint option);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_KICK_GetData(byte[] records, ref int count, ref uint option);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_KICK_GetData(IntPtr records, IntPtr count, IntPtr option);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int SPAPI_KICK_SetData(byte[] records, int count, uint option);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeInit();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeIsSupport(ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeIsSupport(IntPtr value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeGetStatus(ref uint status);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeGetStatus(IntPtr status);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeSetStatus(uint status);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeGetInfo(uint selector, byte[] buffer, uint bufferSize,
                ref uint value1, ref uint value2, ref uint value3);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeGetInfo(uint selector, IntPtr buffer, uint bufferSize,
                IntPtr value1, IntPtr value2, IntPtr value3);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeGetPlayStatus(byte[] playStatus);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeSetPlayStatus(byte[] playStatus);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeGetTimeSetting(byte[] timeSetting);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int ChimeSetTimeSetting(byte[] timeSetting);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueInit();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueGetLevel(ref uint level);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueGetLevel(IntPtr level);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueSetLevel(uint level);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueIsSupport(ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueIsSupport(IntPtr value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueCheckOC(ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueCheckOC(IntPtr value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueCheckReboot(uint selector, ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int TorqueCheckReboot(uint selector, IntPtr value);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int DozeInit();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int DozeIsSupport(ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int DozeIsSupport(IntPtr value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int DozeCheckReboot(ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int DozeCheckReboot(IntPtr value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void DozeEnable();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void DozeDisable();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void DozeWake();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void DozeSleep();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void DozeSound([MarshalAs(UnmanagedType.U1)] bool on);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void DozeScreen([MarshalAs(UnmanagedType.U1)] bool on);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int HushIsSupport(ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int HushIsSupport(IntPtr value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int HushCheckReboot(uint selector, ref uint value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int HushCheckReboot(uint selector, IntPtr value);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void HushWake();
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern void HushSleep(uint reserved);

            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int PylixGetLastFailure(out PylixFailureInfo failure);
            [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
            internal static extern int PylixGetLastFailure(IntPtr failure);
        }
    }

    /// <summary>The checks of the byte[] forms: pylix cannot know an array's length, the binding can.</summary>
    static class Blocks
    {
        // A null block is a null pointer, for pylix to answer; a block shorter than
        // count x size bytes would let pylix copy past its end into the managed heap.
        // Loads pylix.dll, as every call of NativeMethods does first.
        internal static void Require(byte[] block, long count, long size, string export, string parameter)
        {
            PylixLibrary.Load();
            if (block == null || count <= 0) return;
            long bytes = count * size;
            if (block.Length < bytes)
                throw new ArgumentException(export + ": " + parameter + " holds " + block.Length +
                    " bytes, fewer than the " + bytes + " that pylix copies (" + count + " x " + size + ")",
                    parameter);
        }
    }

    /// <summary>
    /// Finds and loads the pylix.dll of the process's architecture before the first call, so
    /// that a missing DLL or one of the other architecture is an exception that says which.
    /// </summary>
    static class PylixLibrary
    {
        const string FileName = "pylix.dll";
        const ushort MachineX86 = 0x014C, MachineX64 = 0x8664;
        const uint LoadWithAlteredSearchPath = 0x8;
        const int ErrorBadExeFormat = 193;

        static readonly object gate = new object();
        static volatile bool loaded;

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
        static extern IntPtr LoadLibraryExW(string fileName, IntPtr reserved, uint flags);

        internal static void Load()
        {
            if (!loaded) LoadFirst();
        }

        static ushort ProcessMachine { get { return IntPtr.Size == 8 ? MachineX64 : MachineX86; } }

        static string Architecture(ushort machine)
        {
            switch (machine)
            {
                case MachineX86: return "x86 (32-bit)";
                case MachineX64: return "x64 (64-bit)";
                default: return "machine 0x" + machine.ToString("X4");
            }
        }

        static string RuntimeFolder(ushort machine)
        {
            return Path.Combine("runtimes", machine == MachineX64 ? "win-x64" : "win-x86", "native");
        }

        // Beside this assembly, NuGet's runtimes folder there, and the folders that the
        // .NET host names for a package's native files.
        static List<string> Places()
        {
            string location = typeof(PylixLibrary).Assembly.Location;
            string folder = string.IsNullOrEmpty(location) ? AppDomain.CurrentDomain.BaseDirectory
                                                           : Path.GetDirectoryName(location);
            var places = new List<string>
            {
                Path.Combine(folder, FileName),
                Path.Combine(folder, RuntimeFolder(ProcessMachine), FileName),
            };
            var hostFolders = AppDomain.CurrentDomain.GetData("NATIVE_DLL_SEARCH_DIRECTORIES") as string;
            if (hostFolders != null)
                foreach (string hostFolder in hostFolders.Split(new[] { ';' }, StringSplitOptions.RemoveEmptyEntries))
                {
                    string place = Path.GetFullPath(Path.Combine(hostFolder, FileName));
                    if (!places.Exists(p => string.Equals(p, place, StringComparison.OrdinalIgnoreCase)))
                        places.Add(place);
                }
            return places;
        }

        // IMAGE_FILE_HEADER.Machine of a PE file, or 0 for anything else.
        static ushort Machine(string path)
        {
            using (var reader = new BinaryReader(File.OpenRead(path)))
            {
                if (reader.BaseStream.Length < 0x40 || reader.ReadUInt16() != 0x5A4D) return 0;
                reader.BaseStream.Position = 0x3C;
                long header = reader.ReadUInt32();
                if (header + 6 > reader.BaseStream.Length) return 0;
                reader.BaseStream.Position = header;
                return reader.ReadUInt32() == 0x00004550 ? reader.ReadUInt16() : (ushort)0;
            }
        }

        static string Wanted()
        {
            return "this " + Architecture(ProcessMachine) + " process needs the " + Architecture(ProcessMachine) +
                " pylix.dll, beside the program or in " + RuntimeFolder(ProcessMachine) + " (the " +
                Architecture(MachineX86) + " DLL belongs in " + RuntimeFolder(MachineX86) + ", the " +
                Architecture(MachineX64) + " one in " + RuntimeFolder(MachineX64) + ")";
        }

        static void LoadFirst()
        {
            lock (gate)
            {
                if (loaded) return;
                List<string> places = Places();
                string otherPath = null;
                ushort otherMachine = 0;
                foreach (string place in places)
                {
                    if (!File.Exists(place)) continue;
                    ushort machine = Machine(place);
                    if (machine != ProcessMachine)
                    {
                        if (otherPath == null) { otherPath = place; otherMachine = machine; }
                        continue;
                    }
                    if (LoadLibraryExW(place, IntPtr.Zero, LoadWithAlteredSearchPath) == IntPtr.Zero)
                        throw new DllNotFoundException(FileName + " at " + place + " could not be loaded (error " +
                            Marshal.GetLastWin32Error() + "); " + Wanted());
                    loaded = true;
                    return;
                }
                if (otherPath != null)
                    throw new BadImageFormatException(FileName + " at " + otherPath + " is the " +
                        Architecture(otherMachine) + " DLL; " + Wanted(), otherPath);
                // None in the known places: the system's own search (PATH and the rest).
                if (LoadLibraryExW(FileName, IntPtr.Zero, 0) != IntPtr.Zero)
                {
                    loaded = true;
                    return;
                }
                int error = Marshal.GetLastWin32Error();
                string looked = FileName + " was not found at " + string.Join(", ", places) +
                    " nor on the DLL search path (error " + error + "); " + Wanted();
                if (error == ErrorBadExeFormat) throw new BadImageFormatException(looked);
                throw new DllNotFoundException(looked);
            }
        }
    }

    /// <summary>Runs calls into pylix and turns a pylix failure into PylixException.</summary>
    public static class PylixCall
    {
        // What the filter of one call read, kept in that call's own frame: a call that a
        // finally block makes while the first failure unwinds has frames of its own.
        sealed class Failure
        {
            internal PylixFailureKind Kind;
            internal int HResult;
            internal string Message;
        }

        /// <summary>Runs <paramref name="call"/>; a pylix failure leaves it as PylixException.</summary>
        public static T Run<T>(Func<T> call)
        {
            Failure failure = null;
            try
            {
                return call();
            }
            catch (SEHException raised) when (Capture(out failure))
            {
                throw new PylixException(failure.Kind, failure.HResult, failure.Message, raised);
            }
        }

        /// <summary>Runs <paramref name="call"/>; a pylix failure leaves it as PylixException.</summary>
        public static void Run(Action call)
        {
            Run(() => { call(); return 0; });
        }

        // Marshal.GetExceptionPointers, which .NET Framework and .NET (Core) have and .NET
        // Standard 2.0 does not name: bound once, by name.
        static readonly Func<IntPtr> exceptionPointers = (Func<IntPtr>)Delegate.CreateDelegate(
            typeof(Func<IntPtr>), typeof(Marshal).GetMethod("GetExceptionPointers", Type.EmptyTypes));

        // Runs as the exception filter, before the stack unwinds: the record is still
        // there and pylix's message valid. Says whether the exception is pylix's.
        static bool Capture(out Failure failure)
        {
            failure = null;
            IntPtr pointers = exceptionPointers();
            if (pointers == IntPtr.Zero) return false;
            IntPtr record = Marshal.ReadIntPtr(pointers);  // EXCEPTION_POINTERS.ExceptionRecord
            if (record == IntPtr.Zero) return false;
            // EXCEPTION_RECORD: code, flags, record, address, parameter count, then the
            // parameters, pointer-aligned.
            int size = IntPtr.Size;
            int countOffset = 8 + 2 * size;
            int parametersOffset = (countOffset + 4 + size - 1) / size * size;
            if ((uint)Marshal.ReadInt32(record, 0) != PylixConstants.ExceptionCode) return false;
            if (Marshal.ReadInt32(record, countOffset) < PylixConstants.ExceptionParamCount) return false;
            Func<int, IntPtr> parameter = index =>
                Marshal.ReadIntPtr(record, parametersOffset + index * size);
            IntPtr message = parameter(PylixConstants.ExceptionParamMessage);
            failure = new Failure
            {
                Kind = (PylixFailureKind)(long)parameter(PylixConstants.ExceptionParamKind),
                HResult = unchecked((int)(long)parameter(PylixConstants.ExceptionParamHResult)),
                Message = message == IntPtr.Zero ? "" : Marshal.PtrToStringAnsi(message),
            };
            return true;
        }
    }

    /// <summary>Blocks of records and variables: the reads and writes that the families share.</summary>
    static class Records
    {
        internal delegate int BlockRead(byte[] buffer, ref int count);
        internal delegate int VariableCall<T>(ref T value);

        // A read into a buffer of `count` records whose count left is larger cannot be
        // undone; with the room over the last count that the service gave, a list that
        // grows between the two calls still fits.
        internal static int Headroom(int count) { return count / 2 + 8; }

        // How often a count-then-read reads again before it gives up on a growing list.
        internal const int ReadAttempts = 4;

        // Learns the count with a null buffer, then reads with room over it, and again
        // when the service left a count larger than the buffer.
        internal static byte[][] Read(int recordSize, BlockRead read)
        {
            int count = 0;
            PylixCall.Run(() => read(null, ref count));
            for (int attempt = 0; attempt < ReadAttempts; ++attempt)
            {
                if (count <= 0) return new byte[0][];
                int capacity = count + Headroom(count);
                byte[] buffer = new byte[checked(capacity * recordSize)];
                int left = capacity;  // A service that takes the count as room sees the buffer's.
                PylixCall.Run(() => read(buffer, ref left));
                if (left <= capacity) return Split(buffer, left, recordSize);
                count = left;
            }
            throw new InvalidOperationException("the service's record count kept growing");
        }

        // Sends value, runs the call and leaves in value what the service left there (a
        // lambda cannot take the caller's ref parameter itself).
        internal static int Exchange<T>(VariableCall<T> call, ref T value)
        {
            T variable = value;
            int result = PylixCall.Run(() => call(ref variable));
            value = variable;
            return result;
        }

        internal static byte[][] Split(byte[] block, int count, int recordSize)
        {
            var records = new byte[Math.Max(count, 0)][];
            for (int i = 0; i < records.Length; ++i)
            {
                records[i] = new byte[recordSize];
                Buffer.BlockCopy(block, i * recordSize, records[i], 0, recordSize);
            }
            return records;
        }

        internal static byte[] Join(IList<byte[]> records, int recordSize)
        {
            if (records == null) throw new ArgumentNullException("records");
            byte[] block = new byte[checked(records.Count * recordSize)];
            for (int i = 0; i < records.Count; ++i)
            {
                Check(records[i], recordSize, "records[" + i + "]");
                Buffer.BlockCopy(records[i], 0, block, i * recordSize, recordSize);
            }
            return block;
        }

        internal static void Check(byte[] record, int recordSize, string name)
        {
            if (record == null) throw new ArgumentNullException(name);
            if (record.Length != recordSize)
                throw new ArgumentException(name + " must hold " + recordSize + " bytes", name);
        }
    }

    /// <summary>Fan control: records of PylixConstants.FanRecordSize bytes.</summary>
    public static class Fans
    {
        public static byte[][] Read()
        {
            return Records.Read(PylixConstants.FanRecordSize,
                (byte[] buffer, ref int count) => NativeMethods.SPAPI_BREEZE_GetData(buffer, ref count));
        }

        /// <summary>Writes the records with the option word; returns the service's result
        /// (1 without calling it for no records).</summary>
        public static int Write(IList<byte[]> records, uint option)
        {
            byte[] block = Records.Join(records, PylixConstants.FanRecordSize);
            return PylixCall.Run(() => NativeMethods.SPAPI_BREEZE_SetData(block, records.Count, option));
        }
    }

    /// <summary>Name lists, data polling and item queries.</summary>
    public static class Items
    {
        /// <summary>The names of list <paramref name="listSelector"/>, in the system's ANSI code page.</summary>
        public static string[] GetList(uint listSelector)
        {
            int count = PylixCall.Run(() =>
            {
                IntPtr none = IntPtr.Zero;
                return NativeMethods.SPAPI_GENERAL_GetList(listSelector, ref none, 0);
            });
            for (int attempt = 0; attempt < Records.ReadAttempts; ++attempt)
            {
                if (count <= 0) return new string[0];
                int capacity = count + Records.Headroom(count);
                int entrySize = PylixConstants.NameEntrySize;
                IntPtr table = Marshal.AllocHGlobal(checked(capacity * (IntPtr.Size + entrySize)));
                try
                {
                    IntPtr names = table + capacity * IntPtr.Size;
                    for (int i = 0; i < capacity; ++i)
                        Marshal.WriteIntPtr(table, i * IntPtr.Size, names + i * entrySize);
                    IntPtr tableVariable = table;
                    int read = PylixCall.Run(() =>
                        NativeMethods.SPAPI_GENERAL_GetList(listSelector, ref tableVariable, 0));
                    if (read <= capacity)
                    {
                        var result = new string[Math.Max(read, 0)];
                        for (int i = 0; i < result.Length; ++i)
                            result[i] = EntryText(names + i * entrySize, entrySize);
                        return result;
                    }
                    count = read;
                }
                finally
                {
                    Marshal.FreeHGlobal(table);
                }
            }
            throw new InvalidOperationException("the service's list kept growing");
        }

        // A name fills its entry up to the first NUL; one of 30 characters has none.
        static string EntryText(IntPtr entry, int size)
        {
            int length = 0;
            while (length < size && Marshal.ReadByte(entry, length) != 0) ++length;
            return Marshal.PtrToStringAnsi(entry, length);
        }

        public static int ActivateDataPolling(int pollingSelector, bool activate)
        {
            return PylixCall.Run(() => NativeMethods.SPAPI_GENERAL_ActivateDataPolling(pollingSelector, activate));
        }

        /// <summary>Sends <paramref name="currentValue"/> and leaves in it what the service
        /// left; returns the service's result, not the value.</summary>
        public static int GetCurrentValue(uint item, ref int currentValue)
        {
            return Records.Exchange((ref int v) => NativeMethods.SPAPI_GetItemCurrentValue(item, ref v),
                                    ref currentValue);
        }

        public static bool IsSupported(uint item)
        {
            return PylixCall.Run(() => NativeMethods.SPAPI_CheckItemSupport(item));
        }
    }

    /// <summary>Sensors: records of PylixConstants.SensorRecordSize bytes.</summary>
    public static class Sensors
    {
        /// <summary>The records that <paramref name="sensorName"/> chooses (null or "" for all).
        /// A name that the ANSI code page cannot hold is an ArgumentException.</summary>
        public static byte[][] Read(string sensorName)
        {
            return Records.Read(PylixConstants.SensorRecordSize,
                (byte[] buffer, ref int count) => NativeMethods.SPAPI_SENSOR_GetData(sensorName, buffer, ref count));
        }

        /// <summary>Returns the service's result (3 without calling it for no records).</summary>
        public static int Write(IList<byte[]> records)
        {
            byte[] block = Records.Join(records, PylixConstants.SensorRecordSize);
            return PylixCall.Run(() => NativeMethods.SPAPI_SENSOR_SetData(block, records.Count));
        }

        /// <summary>Asks the service for its status word (a call, which may wait for the
        /// service to start).</summary>
        public static uint GetStatus()
        {
            return PylixCall.Run(() => NativeMethods.SPAPI_SENSOR_GetStatus());
        }
    }

    /// <summary>CPU information, copied whatever the service answers.</summary>
    public static class Cpu
    {
        public static byte[] ReadStaticInfo()
        {
            int ignored;
            return ReadStaticInfo(out ignored);
        }

        public static byte[] ReadStaticInfo(out int result)
        {
            var info = new byte[PylixConstants.CpuStaticInfoSize];
            result = PylixCall.Run(() => NativeMethods.SPAPI_CPU_GetCpuStaticInfo(info));
            return info;
        }

        /// <param name="result">the service's result (the simulator's: 0 for an unknown core)</param>
        public static byte[] ReadDynamicInfo(uint cpuSelector, out int result)
        {
            var info = new byte[PylixConstants.CpuDynamicInfoSize];
            result = PylixCall.Run(() => NativeMethods.SPAPI_CPU_GetCpuDynamicInfo(info, cpuSelector));
            return info;
        }
    }

    /// <summary>Overclocking settings: records of PylixConstants.OcRecordSize bytes and an option word.</summary>
    public static class Overclocking
    {
        public static byte[][] Read(out uint option)
        {
            uint word = 0;
            byte[][] records = Records.Read(PylixConstants.OcRecordSize,
                (byte[] buffer, ref int count) => NativeMethods.SPAPI_OC_GetData(buffer, ref count, ref word));
            option = word;
            return records;
        }

        public static int Write(IList<byte[]> records, uint option)
        {
            byte[] block = Records.Join(records, PylixConstants.OcRecordSize);
            return PylixCall.Run(() => NativeMethods.SPAPI_OC_SetData(block, records.Count, option));
        }
    }

    /// <summary>KICK settings: records of PylixConstants.KickRecordSize bytes and an option word.</summary>
    public static class Kick
    {
        public static byte[][] Read(out uint option)
        {
            uint word = 0;
            byte[][] records = Records.Read(PylixConstants.KickRecordSize,
                (byte[] buffer, ref int count) => NativeMethods.SPAPI_KICK_GetData(buffer, ref count, ref word));
            option = word;
            return records;
        }

        public static int Write(IList<byte[]> records, uint option)
        {
            byte[] block = Records.Join(records, PylixConstants.KickRecordSize);
            return PylixCall.Run(() => NativeMethods.SPAPI_KICK_SetData(block, records.Count, option));
        }
    }

    /// <summary>The Chime feature. Variables passed by ref are sent and hold what the service left.</summary>
    public static class Chime
    {
        public static bool Init() { return PylixCall.Run(() => NativeMethods.ChimeInit()) != 0; }

        public static bool IsSupported(ref uint value)
        {
            return Records.Exchange(NativeMethods.ChimeIsSupport, ref value) != 0;
        }

        public static bool GetStatus(ref uint status)
        {
            return Records.Exchange(NativeMethods.ChimeGetStatus, ref status) != 0;
        }

        public static bool SetStatus(uint status)
        {
            return PylixCall.Run(() => NativeMethods.ChimeSetStatus(status)) != 0;
        }

        /// <summary>Reads <paramref name="size"/> bytes of information; returns the service's result.</summary>
        public static int GetInfo(uint selector, int size, out byte[] info,
                                  ref uint value1, ref uint value2, ref uint value3)
        {
            if (size < 0) throw new ArgumentOutOfRangeException("size");
            var buffer = new byte[size];
            uint v1 = value1, v2 = value2, v3 = value3;
            int result = PylixCall.Run(() =>
                NativeMethods.ChimeGetInfo(selector, buffer, (uint)size, ref v1, ref v2, ref v3));
            value1 = v1;
            value2 = v2;
            value3 = v3;
            info = buffer;
            return result;
        }

        public static bool GetPlayStatus(out byte[] playStatus)
        {
            var record = new byte[PylixConstants.ChimePlayStatusSize];
            bool answer = PylixCall.Run(() => NativeMethods.ChimeGetPlayStatus(record)) != 0;
            playStatus = record;
            return answer;
        }

        public static bool SetPlayStatus(byte[] playStatus)
        {
            Records.Check(playStatus, PylixConstants.ChimePlayStatusSize, "playStatus");
            return PylixCall.Run(() => NativeMethods.ChimeSetPlayStatus(playStatus)) != 0;
        }

        public static bool GetTimeSetting(out byte[] timeSetting)
        {
            var record = new byte[PylixConstants.ChimeTimeSettingSize];
            bool answer = PylixCall.Run(() => NativeMethods.ChimeGetTimeSetting(record)) != 0;
            timeSetting = record;
            return answer;
        }

        public static bool SetTimeSetting(byte[] timeSetting)
        {
            Records.Check(timeSetting, PylixConstants.ChimeTimeSettingSize, "timeSetting");
            return PylixCall.Run(() => NativeMethods.ChimeSetTimeSetting(timeSetting)) != 0;
        }
    }

    /// <summary>Torque levels. Variables passed by ref are sent and hold what the service left.</summary>
    public static class Torque
    {
        public static bool Init() { return PylixCall.Run(() => NativeMethods.TorqueInit()) != 0; }
        public static bool GetLevel(ref uint level) { return Records.Exchange(NativeMethods.TorqueGetLevel, ref level) != 0; }
        public static bool SetLevel(uint level) { return PylixCall.Run(() => NativeMethods.TorqueSetLevel(level)) != 0; }
        public static bool IsSupported(ref uint value) { return Records.Exchange(NativeMethods.TorqueIsSupport, ref value) != 0; }
        public static bool CheckOC(ref uint value) { return Records.Exchange(NativeMethods.TorqueCheckOC, ref value) != 0; }

        public static bool CheckReboot(uint selector, ref uint value)
        {
            return Records.Exchange((ref uint v) => NativeMethods.TorqueCheckReboot(selector, ref v), ref value) != 0;
        }
    }

    /// <summary>Doze mode. The switching calls return nothing, as pylix's do.</summary>
    public static class Doze
    {
        public static bool Init() { return PylixCall.Run(() => NativeMethods.DozeInit()) != 0; }
        public static bool IsSupported(ref uint value) { return Records.Exchange(NativeMethods.DozeIsSupport, ref value) != 0; }
        public static bool CheckReboot(ref uint value) { return Records.Exchange(NativeMethods.DozeCheckReboot, ref value) != 0; }
        public static void Enable() { PylixCall.Run(NativeMethods.DozeEnable); }
        public static void Disable() { PylixCall.Run(NativeMethods.DozeDisable); }
        public static void Wake() { PylixCall.Run(NativeMethods.DozeWake); }
        public static void Sleep() { PylixCall.Run(NativeMethods.DozeSleep); }
        public static void Sound(bool on) { PylixCall.Run(() => NativeMethods.DozeSound(on)); }
        public static void Screen(bool on) { PylixCall.Run(() => NativeMethods.DozeScreen(on)); }
    }

    /// <summary>Hush mode. The switching calls return nothing, as pylix's do.</summary>
    public static class Hush
    {
        public static bool IsSupported(ref uint value) { return Records.Exchange(NativeMethods.HushIsSupport, ref value) != 0; }

        public static bool CheckReboot(uint selector, ref uint value)
        {
            return Records.Exchange((ref uint v) => NativeMethods.HushCheckReboot(selector, ref v), ref value) != 0;
        }

        public static void Wake() { PylixCall.Run(NativeMethods.HushWake); }
        public static void Sleep() { PylixCall.Run(() => NativeMethods.HushSleep(0)); }
    }
}
