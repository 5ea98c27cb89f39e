// Pylix.cs - the C# binding of pylix.dll, for .NET Framework 4.x and .NET (Core),
// 32-bit (the x86 pylix.dll) and 64-bit (the x64 pylix.dll). Add this file to the
// application's project and put the matching pylix.dll beside the program.
//
//   Pylix.NativeMethods   the 43 exports exactly as pylix.h declares them
//   Pylix.PylixException  what every wrapper below throws for a pylix failure
//   Pylix.Fans, Items, Sensors, Cpu, Overclocking, Kick, Chime, Torque, Doze,
//   Hush                  thin stateless wrappers: blocks of records as byte[]
//                         of the record size, one-byte booleans as bool
//
// Records stay bytes: the board's service lays them out. COM must be initialised
// on every calling thread; .NET does that for its own threads (the main thread
// and threads whose apartment state is set before they start).
//
// A pylix failure is a structured exception (code 0xE0504C58) whose parameters
// carry the failure's kind, HRESULT and message. P/Invoke turns it into an
// SEHException that keeps none of them, so the wrappers read the exception record
// in an exception filter, while pylix's frames and message are still there, and
// throw PylixException instead. Other structured exceptions pass unchanged: an
// access violation stays what the runtime makes of it.
using System;
using System.Collections.Generic;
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

    /// <summary>
    /// The 43 exports of pylix.h. A null byte[] or string is a null pointer; the IntPtr forms
    /// take any pointer, IntPtr.Zero included. A call that fails raises the structured
    /// exception (an SEHException here): call the wrappers to get a PylixException.
    /// </summary>
    public static class NativeMethods
    {
        const string Dll = "pylix.dll";
        const CallingConvention Api = CallingConvention.StdCall;

        // ---- Fan control (ordinals 1, 2)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_BREEZE_GetData(byte[] records, ref int count);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_BREEZE_GetData(IntPtr records, IntPtr count);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_BREEZE_SetData(byte[] records, int count, uint option);

        // ---- Item list, polling and item queries (ordinals 3, 4, 12, 13)
        /// <param name="nameTable">the caller's variable holding its table of
        /// PYLIX_NAME_ENTRY_SIZE-byte buffers (unmanaged), or IntPtr.Zero to learn the count</param>
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_GENERAL_GetList(uint listSelector, ref IntPtr nameTable, uint reserved);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_GENERAL_GetList(uint listSelector, IntPtr nameTable, uint reserved);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_GENERAL_ActivateDataPolling(int pollingSelector,
            [MarshalAs(UnmanagedType.U1)] bool activate);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_GetItemCurrentValue(uint item, ref int currentValue);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_GetItemCurrentValue(uint item, IntPtr currentValue);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool SPAPI_CheckItemSupport(uint item);

        // ---- Sensors (ordinals 7-9)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_SENSOR_GetData([MarshalAs(UnmanagedType.LPStr)] string sensorName,
            byte[] records, ref int count);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_SENSOR_GetData([MarshalAs(UnmanagedType.LPStr)] string sensorName,
            IntPtr records, IntPtr count);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_SENSOR_SetData(byte[] records, int count);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern uint SPAPI_SENSOR_GetStatus();

        // ---- CPU information (ordinals 10, 11)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_CPU_GetCpuStaticInfo(byte[] staticInfo);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_CPU_GetCpuDynamicInfo(byte[] dynamicInfo, uint cpuSelector);

        // ---- Overclocking settings (ordinals 5, 6) and KICK settings (29, 30)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_OC_GetData(byte[] records, ref int count, ref uint option);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_OC_GetData(IntPtr records, IntPtr count, IntPtr option);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_OC_SetData(byte[] records, int count, uint option);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_KICK_GetData(byte[] records, ref int count, ref uint option);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_KICK_GetData(IntPtr records, IntPtr count, IntPtr option);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int SPAPI_KICK_SetData(byte[] records, int count, uint option);

        // ---- Chime (ordinals 14-22)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeInit();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeIsSupport(ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeIsSupport(IntPtr value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeGetStatus(ref uint status);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeGetStatus(IntPtr status);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeSetStatus(uint status);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeGetInfo(uint selector, byte[] buffer, uint bufferSize,
            ref uint value1, ref uint value2, ref uint value3);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeGetInfo(uint selector, IntPtr buffer, uint bufferSize,
            IntPtr value1, IntPtr value2, IntPtr value3);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeGetPlayStatus(byte[] playStatus);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeSetPlayStatus(byte[] playStatus);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeGetTimeSetting(byte[] timeSetting);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int ChimeSetTimeSetting(byte[] timeSetting);

        // ---- Torque (ordinals 23-28)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueInit();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueGetLevel(ref uint level);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueGetLevel(IntPtr level);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueSetLevel(uint level);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueIsSupport(ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueIsSupport(IntPtr value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueCheckOC(ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueCheckOC(IntPtr value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueCheckReboot(uint selector, ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int TorqueCheckReboot(uint selector, IntPtr value);

        // ---- Doze (ordinals 31-39)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int DozeInit();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int DozeIsSupport(ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int DozeIsSupport(IntPtr value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int DozeCheckReboot(ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int DozeCheckReboot(IntPtr value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void DozeEnable();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void DozeDisable();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void DozeWake();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void DozeSleep();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void DozeSound([MarshalAs(UnmanagedType.U1)] bool on);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void DozeScreen([MarshalAs(UnmanagedType.U1)] bool on);

        // ---- Hush (ordinals 40-43)
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int HushIsSupport(ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int HushIsSupport(IntPtr value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int HushCheckReboot(uint selector, ref uint value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern int HushCheckReboot(uint selector, IntPtr value);
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void HushWake();
        [DllImport(Dll, CallingConvention = Api, ExactSpelling = true)]
        public static extern void HushSleep(uint reserved);
    }

    /// <summary>Runs calls into pylix and turns a pylix failure into PylixException.</summary>
    public static class PylixCall
    {
        // What the filter read, for the handler on the same thread.
        [ThreadStatic] static PylixFailureKind capturedKind;
        [ThreadStatic] static int capturedHResult;
        [ThreadStatic] static string capturedMessage;

        /// <summary>Runs <paramref name="call"/>; a pylix failure leaves it as PylixException.</summary>
        public static T Run<T>(Func<T> call)
        {
            try
            {
                return call();
            }
            catch (SEHException raised) when (Capture())
            {
                throw new PylixException(capturedKind, capturedHResult, capturedMessage, raised);
            }
        }

        /// <summary>Runs <paramref name="call"/>; a pylix failure leaves it as PylixException.</summary>
        public static void Run(Action call)
        {
            Run(() => { call(); return 0; });
        }

        // Runs as the exception filter, before the stack unwinds: the record is still
        // there and pylix's message valid. Says whether the exception is pylix's.
        static bool Capture()
        {
            IntPtr pointers = Marshal.GetExceptionPointers();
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
            capturedKind = (PylixFailureKind)(long)parameter(PylixConstants.ExceptionParamKind);
            capturedHResult = unchecked((int)(long)parameter(PylixConstants.ExceptionParamHResult));
            IntPtr message = parameter(PylixConstants.ExceptionParamMessage);
            capturedMessage = message == IntPtr.Zero ? "" : Marshal.PtrToStringAnsi(message);
            return true;
        }
    }

    /// <summary>Blocks of records: the reads and writes that the families share.</summary>
    static class Records
    {
        internal delegate int BlockRead(byte[] buffer, ref int count);

        // A read into a buffer of `count` records whose count left is larger cannot be
        // undone; with the room over the last count that the service gave, a list that
        // grows between the two calls still fits.
        internal static int Headroom(int count) { return count / 2 + 8; }

        const int Attempts = 4;

        // Learns the count with a null buffer, then reads with room over it, and again
        // when the service left a count larger than the buffer.
        internal static byte[][] Read(int recordSize, BlockRead read)
        {
            int count = 0;
            PylixCall.Run(() => read(null, ref count));
            for (int attempt = 0; attempt < Attempts; ++attempt)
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
            for (int attempt = 0; attempt < 4; ++attempt)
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
            int value = currentValue;
            int result = PylixCall.Run(() => NativeMethods.SPAPI_GetItemCurrentValue(item, ref value));
            currentValue = value;
            return result;
        }

        public static bool IsSupported(uint item)
        {
            return PylixCall.Run(() => NativeMethods.SPAPI_CheckItemSupport(item));
        }
    }

    /// <summary>Sensors: records of PylixConstants.SensorRecordSize bytes.</summary>
    public static class Sensors
    {
        /// <summary>The records that <paramref name="sensorName"/> chooses (null or "" for all).</summary>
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

        public static uint Status
        {
            get { return PylixCall.Run(() => NativeMethods.SPAPI_SENSOR_GetStatus()); }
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
            uint v = value;
            bool answer = PylixCall.Run(() => NativeMethods.ChimeIsSupport(ref v)) != 0;
            value = v;
            return answer;
        }

        public static bool GetStatus(ref uint status)
        {
            uint v = status;
            bool answer = PylixCall.Run(() => NativeMethods.ChimeGetStatus(ref v)) != 0;
            status = v;
            return answer;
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
        delegate int VariableCall(ref uint value);

        static bool Ask(VariableCall call, ref uint value)
        {
            uint v = value;
            bool answer = PylixCall.Run(() => call(ref v)) != 0;
            value = v;
            return answer;
        }

        public static bool Init() { return PylixCall.Run(() => NativeMethods.TorqueInit()) != 0; }
        public static bool GetLevel(ref uint level) { return Ask(NativeMethods.TorqueGetLevel, ref level); }
        public static bool SetLevel(uint level) { return PylixCall.Run(() => NativeMethods.TorqueSetLevel(level)) != 0; }
        public static bool IsSupported(ref uint value) { return Ask(NativeMethods.TorqueIsSupport, ref value); }
        public static bool CheckOC(ref uint value) { return Ask(NativeMethods.TorqueCheckOC, ref value); }

        public static bool CheckReboot(uint selector, ref uint value)
        {
            return Ask((ref uint v) => NativeMethods.TorqueCheckReboot(selector, ref v), ref value);
        }
    }

    /// <summary>Doze mode. The switching calls return nothing, as pylix's do.</summary>
    public static class Doze
    {
        public static bool Init() { return PylixCall.Run(() => NativeMethods.DozeInit()) != 0; }

        public static bool IsSupported(ref uint value)
        {
            uint v = value;
            bool answer = PylixCall.Run(() => NativeMethods.DozeIsSupport(ref v)) != 0;
            value = v;
            return answer;
        }

        public static bool CheckReboot(ref uint value)
        {
            uint v = value;
            bool answer = PylixCall.Run(() => NativeMethods.DozeCheckReboot(ref v)) != 0;
            value = v;
            return answer;
        }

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
        public static bool IsSupported(ref uint value)
        {
            uint v = value;
            bool answer = PylixCall.Run(() => NativeMethods.HushIsSupport(ref v)) != 0;
            value = v;
            return answer;
        }

        public static bool CheckReboot(uint selector, ref uint value)
        {
            uint v = value;
            bool answer = PylixCall.Run(() => NativeMethods.HushCheckReboot(selector, ref v)) != 0;
            value = v;
            return answer;
        }

        public static void Wake() { PylixCall.Run(NativeMethods.HushWake); }
        public static void Sleep() { PylixCall.Run(() => NativeMethods.HushSleep(0)); }
    }
}
