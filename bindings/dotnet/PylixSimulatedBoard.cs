// PylixSimulatedBoard.cs - the records and words of pylix's SIMULATED service provider
// (pylix_simulator.exe), as pylix_simulated_board.h describes them, for programs developed
// and tested against the simulator. They are NOT the layouts of any real board: a real
// service provider defines its own, and its records stay byte[] (Pylix.cs). Check
// SimulatedBoard.IsSimulated() before decoding records with these structs.
//
//   var sensors = SimulatedBoard.Decode<SimulatedBoard.SensorRecord>(Sensors.Read(""));
//   Fans.Write(new[] { SimulatedBoard.Encode(fan) }, SimulatedBoard.FanWriteApply);
//
// Each struct is packed and exactly as long as the record size of pylix.h; texts are 8-bit
// in the ANSI code page, NUL-terminated within their field.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Pylix
{
    /// <summary>The simulated board: its records as structs, its words as constants.</summary>
    public static class SimulatedBoard
    {
        /// <summary>The name in the simulator's CPU static information record.</summary>
        public const string CpuName = "Simulated 8-Core Processor";

        // ---- Fans
        public const int FanAuto = 0;
        public const int FanManual = 1;
        public const int FanFull = 2;
        public const uint FanFlagPresent = 0x1;
        public const uint FanFlagControllable = 0x2;
        public const uint FanWriteApply = 0;
        public const uint FanWriteValidateOnly = 1;

        // ---- Name lists and polling
        public const uint ListSensors = 0;
        public const uint ListFans = 1;
        public const uint ListItems = 2;
        public const int PollAll = 0;
        public const int PollSensors = 1;
        public const int PollCpu = 2;

        // ---- Sensors
        public const int SensorTemperature = 1;
        public const int SensorVoltage = 2;
        public const int SensorFanSpeed = 3;
        public const uint SensorBelowLimit = 0x1;
        public const uint SensorAboveLimit = 0x2;
        public const uint StatusCpuPolling = 0x40000000;
        public const uint StatusSensorPolling = 0x80000000;

        // ---- Overclocking and KICK
        public const uint OcFlagChanged = 0x1;
        public const uint OcOptionKeepOnReboot = 0x1;
        public const int KickFanQuiet = 0;
        public const int KickFanStandard = 1;
        public const int KickFanFull = 2;

        // ---- Chime
        public const uint ChimeEnabled = 0x1;
        public const uint ChimeMuted = 0x2;
        public const uint ChimeHourly = 0x4;
        public const uint ChimeStatusBits = 0x7;
        public const int ChimeMelodyCount = 8;
        public const int ChimeMaxVolume = 100;
        public const int ChimeMaxDurationSeconds = 3600;
        public const int ChimeAllWeekdays = 0x7F;
        public const uint ChimeInfoIdentity = 0;
        public const uint ChimeInfoMelodies = 1;
        public const int ChimeIdentitySize = 32;
        public const int ChimeMelodyNameSize = 16;
        public const int ChimeFirmwareVersion = 0x0102;
        public const int ChimeStopped = 0;
        public const int ChimePlaying = 1;
        public const int ChimePaused = 2;

        // ---- Torque
        public const uint TorqueStandard = 0;
        public const uint TorqueBoost = 1;
        public const uint TorqueTurbo = 2;
        public const uint TorqueExtreme = 3;
        public const int TorqueLevelCount = 4;

        // ---- Doze and Hush support words
        public const uint Supported = 0x1;
        public const uint DozeInitialised = 0x2;
        public const uint DozeEnabled = 0x4;
        public const uint DozeAsleep = 0x8;
        public const uint DozeSoundOn = 0x10;
        public const uint DozeScreenOn = 0x20;
        public const uint HushAwake = 0;
        public const uint HushAsleep = 1;
        public const uint HushRunsAsleep = 0x2;
        public const uint HushSleepRequested = 0x4;

        /// <summary>One fan, PylixConstants.FanRecordSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1, CharSet = CharSet.Ansi)]
        [BestFitMapping(false, ThrowOnUnmappableChar = true)]
        public struct FanRecord
        {
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string Name;
            public uint Index;
            public uint SpeedRpm;
            public uint DutyPercent;        // writable
            public uint Mode;               // writable: FanAuto, FanManual or FanFull
            public uint MinDutyPercent;     // writable
            public uint MaxDutyPercent;     // writable
            public uint TemperatureSource;  // writable
            public int CurveLowMilliC;      // writable
            public int CurveHighMilliC;     // writable
            public uint MaxSpeedRpm;
            public uint Flags;              // FanFlag*
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 4)] public byte[] Reserved;
        }

        /// <summary>One sensor, PylixConstants.SensorRecordSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1, CharSet = CharSet.Ansi)]
        [BestFitMapping(false, ThrowOnUnmappableChar = true)]
        public struct SensorRecord
        {
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string Name;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 8)] public string Unit;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string Location;
            public uint Index;
            public uint Kind;          // SensorTemperature, SensorVoltage or SensorFanSpeed
            public int Value;          // raw: m°C, mV, rpm
            public int Divisor;        // Value / Divisor is the reading in Unit
            public int Nominal;
            public int Minimum;
            public int Maximum;
            public int AlarmLow;       // writable
            public int AlarmHigh;      // writable
            public uint AlarmEnabled;  // writable: 0 or 1
            public uint Status;        // SensorBelowLimit | SensorAboveLimit
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 20)] public byte[] Reserved;

            /// <summary>The reading in Unit.</summary>
            public double Reading { get { return Divisor == 0 ? Value : (double)Value / Divisor; } }
        }

        /// <summary>The processor, PylixConstants.CpuStaticInfoSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1, CharSet = CharSet.Ansi)]
        [BestFitMapping(false, ThrowOnUnmappableChar = true)]
        public struct CpuStaticInfo
        {
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string Name;
            public uint CoreCount;
            public uint ThreadCount;
            public uint BaseClockMhz;
            public uint BoostClockMhz;
            public uint BusClockKhz;
            public uint L3CacheKb;
            public uint TdpWatts;
        }

        /// <summary>One core, PylixConstants.CpuDynamicInfoSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1, CharSet = CharSet.Ansi)]
        [BestFitMapping(false, ThrowOnUnmappableChar = true)]
        public struct CpuDynamicInfo
        {
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 16)] public string Label;
            public uint Core;
            public uint ClockKhz;
            public uint MultiplierX100;
            public uint BusClockKhz;
            public uint LoadPermille;
            public int TemperatureMilliC;
            public uint VoltageMv;
            public uint PowerMw;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 32)] public ushort[] LoadHistory;
            public uint MinClockKhz;
            public uint MaxClockKhz;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 32)] public byte[] Reserved;
        }

        /// <summary>One overclocking setting, PylixConstants.OcRecordSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1, CharSet = CharSet.Ansi)]
        [BestFitMapping(false, ThrowOnUnmappableChar = true)]
        public struct OcRecord
        {
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string Name;
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 8)] public string Unit;
            public uint Index;
            public int Value;  // writable
            public int Minimum;
            public int Maximum;
            public int Step;
            public int DefaultValue;
            public int Divisor;
            public uint Flags;  // OcFlagChanged
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 8)] public byte[] Reserved;
        }

        /// <summary>One KICK preset, PylixConstants.KickRecordSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1, CharSet = CharSet.Ansi)]
        [BestFitMapping(false, ThrowOnUnmappableChar = true)]
        public struct KickRecord
        {
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string Name;
            public uint Index;
            public uint Active;
            public int CpuClockOffsetMhz;     // writable
            public int MemoryClockOffsetMhz;  // writable
            public int VcoreOffsetMv;         // writable
            public uint PowerLimitWatts;      // writable
            public uint FanProfile;           // writable: KickFan*
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 20)] public byte[] Reserved;
        }

        /// <summary>What the chime plays now, PylixConstants.ChimePlayStatusSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1)]
        public struct ChimePlayStatus
        {
            public uint State;  // ChimeStopped, ChimePlaying or ChimePaused
            public uint Melody;
            public uint Volume;
            public uint Repeats;
            public uint PositionMs;
            public uint Reserved;
        }

        /// <summary>When the chime sounds by itself, PylixConstants.ChimeTimeSettingSize bytes.</summary>
        [StructLayout(LayoutKind.Sequential, Pack = 1)]
        public struct ChimeTimeSetting
        {
            public byte Hour;
            public byte Minute;
            public byte Second;
            public byte Weekdays;  // bit 0 Monday .. bit 6 Sunday
            public uint Melody;
            public ushort DurationSeconds;
            public byte Enabled;
            public byte Reserved;
        }

        /// <summary>Whether the service is the simulator: its CPU record holds CpuName.</summary>
        public static bool IsSimulated()
        {
            return Decode<CpuStaticInfo>(Cpu.ReadStaticInfo()).Name == CpuName;
        }

        /// <summary>One record as the struct <typeparamref name="T"/>; it must be exactly as long.</summary>
        public static T Decode<T>(byte[] record) where T : struct
        {
            if (record == null) throw new ArgumentNullException("record");
            int size = Marshal.SizeOf(typeof(T));
            if (record.Length != size)
                throw new ArgumentException("a " + typeof(T).Name + " is " + size + " bytes, not " + record.Length,
                                            "record");
            GCHandle pinned = GCHandle.Alloc(record, GCHandleType.Pinned);
            try
            {
                return (T)Marshal.PtrToStructure(pinned.AddrOfPinnedObject(), typeof(T));
            }
            finally
            {
                pinned.Free();
            }
        }

        public static T[] Decode<T>(IList<byte[]> records) where T : struct
        {
            if (records == null) throw new ArgumentNullException("records");
            var decoded = new T[records.Count];
            for (int i = 0; i < decoded.Length; ++i) decoded[i] = Decode<T>(records[i]);
            return decoded;
        }

        /// <summary>The bytes of one record; arrays left null are zeros. A text that the ANSI
        /// code page cannot hold is an ArgumentException.</summary>
        public static byte[] Encode<T>(T record) where T : struct
        {
            var block = new byte[Marshal.SizeOf(typeof(T))];
            GCHandle pinned = GCHandle.Alloc(block, GCHandleType.Pinned);
            try
            {
                Marshal.StructureToPtr(record, pinned.AddrOfPinnedObject(), false);
            }
            finally
            {
                pinned.Free();
            }
            return block;
        }

        public static byte[][] Encode<T>(IList<T> records) where T : struct
        {
            if (records == null) throw new ArgumentNullException("records");
            var encoded = new byte[records.Count][];
            for (int i = 0; i < encoded.Length; ++i) encoded[i] = Encode(records[i]);
            return encoded;
        }
    }
}
