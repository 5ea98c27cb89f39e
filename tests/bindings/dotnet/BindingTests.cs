// The C# binding as an application compiles it in (Pylix.cs from the installed SDK),
// against pylix.dll and the simulated service provider:
//   dotnet BindingTests.dll reads | writes | failures | configuration | access-violation | layouts
//                           | loading-missing | loading-other | loading-runtimes
// Each group prints one line per case and exits 1 when a case failed; layouts prints the
// simulated board's structs for a comparison with the C header.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Pylix;

static class BindingTests
{
    const int E_POINTER = unchecked((int)0x80004003);
    const int E_INVALIDARG = unchecked((int)0x80070057);
    const int CO_E_NOTINITIALIZED = unchecked((int)0x800401F0);
    const int ERROR_INVALID_DATATYPE_HRESULT = unchecked((int)0x8007070C);
    const uint COINIT_MULTITHREADED = 0;

    [DllImport("ole32.dll")] static extern int CoInitializeEx(IntPtr reserved, uint model);
    [DllImport("kernel32.dll")]
    static extern void RaiseException(uint code, uint flags, uint count, IntPtr[] arguments);

    static int failures;

    static void Check(bool condition, string what)
    {
        if (!condition) throw new Exception("expected " + what);
    }

    static void Equal<T>(T expected, T actual, string what)
    {
        if (!EqualityComparer<T>.Default.Equals(expected, actual))
            throw new Exception(what + ": expected " + expected + ", got " + actual);
    }

    static void Run(string name, Action test)
    {
        var watch = System.Diagnostics.Stopwatch.StartNew();
        try
        {
            test();
            Console.WriteLine("ok   " + name + " (" + watch.ElapsedMilliseconds + " ms)");
        }
        catch (Exception e)
        {
            ++failures;
            Console.WriteLine("FAIL " + name + " (" + watch.ElapsedMilliseconds + " ms): " + e.GetType().Name + ": " +
                              e.Message);
        }
    }

    static string Text(byte[] block, int offset, int size)
    {
        int length = 0;
        while (length < size && block[offset + length] != 0) ++length;
        return Encoding.ASCII.GetString(block, offset, length);
    }

    static int Int(byte[] block, int offset) { return BitConverter.ToInt32(block, offset); }

    static void SetInt(byte[] block, int offset, int value)
    {
        Buffer.BlockCopy(BitConverter.GetBytes(value), 0, block, offset, 4);
    }

    static void AllOfSize(byte[][] records, int size, string what)
    {
        foreach (byte[] record in records) Equal(size, record.Length, what + " record size");
    }

    // ---- Every family read through the binding -------------------------------------------
    static void Reads()
    {
        Run("fans: every fan's record", () =>
        {
            byte[][] fans = Fans.Read();
            Equal(4, fans.Length, "fans");
            AllOfSize(fans, PylixConstants.FanRecordSize, "fan");
            Equal("CPU Fan", Text(fans[0], 0, 32), "first fan");
            Equal("Pump", Text(fans[3], 0, 32), "last fan");
            Check(Int(fans[3], 36) > 0, "the pump turning");
        });
        Run("items: the name lists, cut at their NUL", () =>
        {
            string[] sensors = Items.GetList(0);
            Equal(14, sensors.Length, "sensor names");
            Equal("CPU Package", sensors[0], "first sensor");
            Equal("+3.3V", sensors[6], "a sensor name");
            Equal(4, Items.GetList(1).Length, "fan names");
            string[] items = Items.GetList(2);
            Equal(16, items.Length, "item names");
            Equal("CPU Load", items[15], "last item");
            Equal(0, Items.GetList(99).Length, "names of an unknown list");
        });
        Run("items: support as a one-byte boolean, values by reference", () =>
        {
            Check(Items.IsSupported(14), "item 14 supported");
            Check(!Items.IsSupported(999), "item 999 not supported");
            int clock = -1;
            Equal(1, Items.GetCurrentValue(14, ref clock), "result for a known item");
            Check(clock >= 800, "a CPU clock in MHz, got " + clock);
            int untouched = 12345;
            Equal(0, Items.GetCurrentValue(999, ref untouched), "result for an unknown item");
            Equal(12345, untouched, "value of an unknown item");
        });
        Run("sensors: names choose the records", () =>
        {
            byte[][] all = Sensors.Read("");
            Equal(14, all.Length, "all sensors");
            AllOfSize(all, PylixConstants.SensorRecordSize, "sensor");
            Equal("CPU Package", Text(all[0], 0, 32), "first sensor");
            Equal(14, Sensors.Read(null).Length, "sensors for a null name");
            byte[][] voltages = Sensors.Read("Voltage");
            Equal(5, voltages.Length, "voltage sensors");
            Equal("V", Text(voltages[0], 32, 8), "a voltage's unit");
            Equal(1, Sensors.Read("VRM").Length, "one sensor by name");
            Equal(0, Sensors.Read("no such sensor").Length, "sensors of an unknown name");
        });
        Run("sensors: the status word unsigned, both polling bits set", () =>
        {
            uint status = Sensors.GetStatus();
            Equal(0xC0000000u, status & 0xC0000000u, "polling bits of " + status.ToString("X8"));
        });
        Run("items: polling switched by a one-byte boolean", () =>
        {
            Equal(1, Items.ActivateDataPolling(0, false), "switching off");
            Equal(0u, Sensors.GetStatus() & 0xC0000000u, "polling bits while off");
            Equal(1, Items.ActivateDataPolling(0, true), "switching on");
            Equal(0xC0000000u, Sensors.GetStatus() & 0xC0000000u, "polling bits while on");
        });
        Run("cpu: static and dynamic information", () =>
        {
            byte[] info = Cpu.ReadStaticInfo();
            Equal(PylixConstants.CpuStaticInfoSize, info.Length, "static size");
            Equal("Simulated 8-Core Processor", Text(info, 0, 32), "processor");
            Equal(8, Int(info, 32), "cores");
            int result;
            byte[] core = Cpu.ReadDynamicInfo(7, out result);
            Equal(1, result, "result for core 7");
            Equal(PylixConstants.CpuDynamicInfoSize, core.Length, "dynamic size");
            Equal("Core 7", Text(core, 0, 16), "core label");
            Cpu.ReadDynamicInfo(8, out result);
            Equal(0, result, "result for core 8");
        });
        Run("overclocking and kick: records and option word", () =>
        {
            uint option;
            byte[][] settings = Overclocking.Read(out option);
            Equal(6, settings.Length, "overclocking settings");
            AllOfSize(settings, PylixConstants.OcRecordSize, "overclocking");
            Equal("CPU Ratio", Text(settings[0], 0, 32), "first setting");
            Equal(0u, option, "overclocking option");
            byte[][] presets = Kick.Read(out option);
            Equal(4, presets.Length, "KICK presets");
            AllOfSize(presets, PylixConstants.KickRecordSize, "KICK");
            Equal("Turbo", Text(presets[2], 0, 32), "third preset");
            Equal(1u, option, "active preset");
        });
        Run("chime: support, status, information and records", () =>
        {
            uint support = 0;
            Check(Chime.IsSupported(ref support), "chime support answered");
            Equal(1u, support & 1u, "supported bit");
            Check(Chime.Init(), "chime init");
            uint status = 0;
            Check(Chime.GetStatus(ref status), "status answered");
            Equal(1u, status, "status at power-on");
            byte[] info;
            uint version = 0, melodies = 0, volume = 0;
            Equal(32, Chime.GetInfo(0, 32, out info, ref version, ref melodies, ref volume), "identity length");
            Equal("Board chime", Text(info, 0, 32), "identity");
            Equal(0x0102u, version, "firmware version");
            Equal(8u, melodies, "melodies");
            Equal(100u, volume, "highest volume");
            byte[] play;
            Check(Chime.GetPlayStatus(out play), "play status answered");
            Equal(PylixConstants.ChimePlayStatusSize, play.Length, "play status size");
            Equal(50, Int(play, 8), "volume at power-on");
            byte[] time;
            Check(Chime.GetTimeSetting(out time), "time setting answered");
            Equal(PylixConstants.ChimeTimeSettingSize, time.Length, "time setting size");
            Equal((byte)7, time[0], "hour at power-on");
        });
        Run("torque, doze and hush: support and checks", () =>
        {
            uint value = 0;
            Check(Torque.IsSupported(ref value), "torque support answered");
            Equal(1u, value & 1u, "torque supported");
            Check(Torque.Init(), "torque init");
            uint level = 99;
            Check(Torque.GetLevel(ref level), "level answered");
            Equal(0u, level, "level at power-on");
            value = 99;
            Check(Torque.CheckOC(ref value), "overclock check answered");
            Equal(0u, value, "standard does not overclock");
            value = 99;
            Check(Torque.CheckReboot(3, ref value), "reboot check answered");
            Equal(1u, value, "extreme takes a reboot");
            value = 0;
            Check(Doze.IsSupported(ref value), "doze support answered");
            Equal(1u, value, "doze support word at power-on");
            Check(Doze.Init(), "doze init");
            value = 99;
            Check(Doze.CheckReboot(ref value), "doze reboot check answered");
            Equal(0u, value, "doze reboot while disabled");
            value = 0;
            Check(Hush.IsSupported(ref value), "hush support answered");
            Equal(1u, value, "hush support word at power-on");
            value = 99;
            Check(Hush.CheckReboot(0, ref value), "hush reboot check answered");
            Equal(0u, value, "awake is wanted and running");
        });
        Run("simulated board: every record as its struct and back to the same bytes", () =>
        {
            Check(SimulatedBoard.IsSimulated(), "the simulator recognised");
            uint option;
            RoundTrip<SimulatedBoard.FanRecord>(Fans.Read());
            RoundTrip<SimulatedBoard.SensorRecord>(Sensors.Read(""));
            RoundTrip<SimulatedBoard.OcRecord>(Overclocking.Read(out option));
            RoundTrip<SimulatedBoard.KickRecord>(Kick.Read(out option));
            RoundTrip<SimulatedBoard.CpuStaticInfo>(new[] { Cpu.ReadStaticInfo() });
            int result;
            RoundTrip<SimulatedBoard.CpuDynamicInfo>(new[] { Cpu.ReadDynamicInfo(3, out result) });
            byte[] play, time;
            Chime.GetPlayStatus(out play);
            Chime.GetTimeSetting(out time);
            RoundTrip<SimulatedBoard.ChimePlayStatus>(new[] { play });
            RoundTrip<SimulatedBoard.ChimeTimeSetting>(new[] { time });
        });
        Run("simulated board: fields decoded where the header puts them", () =>
        {
            var fans = SimulatedBoard.Decode<SimulatedBoard.FanRecord>(Fans.Read());
            Equal("Pump", fans[3].Name, "last fan");
            Equal(3u, fans[3].Index, "its index");
            Check(fans[3].SpeedRpm > 0, "the pump turning");
            Equal(SimulatedBoard.FanFlagPresent, fans[3].Flags & SimulatedBoard.FanFlagPresent, "present");
            var sensor = SimulatedBoard.Decode<SimulatedBoard.SensorRecord>(Sensors.Read("+3.3V")[0]);
            Equal("V", sensor.Unit, "unit");
            Equal((uint)SimulatedBoard.SensorVoltage, sensor.Kind, "kind");
            Check(sensor.Reading > 3.0 && sensor.Reading < 3.6, "a reading near 3.3 V, got " + sensor.Reading);
            int result;
            var core = SimulatedBoard.Decode<SimulatedBoard.CpuDynamicInfo>(Cpu.ReadDynamicInfo(5, out result));
            Equal("Core 5", core.Label, "core label");
            Equal(5u, core.Core, "core");
            Equal(32, core.LoadHistory.Length, "load history");
            var bad = new byte[PylixConstants.FanRecordSize - 1];
            Check(Throws<ArgumentException>(() => SimulatedBoard.Decode<SimulatedBoard.FanRecord>(bad)),
                  "a record of the wrong size refused");
        });
    }

    static void RoundTrip<T>(IList<byte[]> records) where T : struct
    {
        Check(records.Count > 0, "records of " + typeof(T).Name);
        foreach (byte[] record in records)
        {
            byte[] again = SimulatedBoard.Encode(SimulatedBoard.Decode<T>(record));
            Equal(Convert.ToBase64String(record), Convert.ToBase64String(again), typeof(T).Name + " bytes");
        }
    }

    static bool Throws<TException>(Action action) where TException : Exception
    {
        try
        {
            action();
        }
        catch (TException)
        {
            return true;
        }
        return false;
    }

    // ---- The count-then-read of a block, against a service whose count grows ----------------
    // The binding's source is compiled into this program, as into an application, so its
    // block read can be given a stand-in for the export.
    static void Counts()
    {
        Run("records: a count beyond the room is read again with room for it", () =>
        {
            const int size = 4;
            var counts = new List<int>();    // The count each call sends.
            var buffers = new List<int>();   // The buffer each call gets, in records.
            int[] serviceCounts = { 10, 30, 31 };
            byte[][] records = Records.Read(size, (byte[] buffer, ref int count) =>
            {
                counts.Add(count);
                buffers.Add(buffer == null ? -1 : buffer.Length / size);
                count = serviceCounts[Math.Min(counts.Count - 1, serviceCounts.Length - 1)];
                // The service fills what fits: the binding must never trust more.
                if (buffer != null)
                    for (int i = 0; i < Math.Min(count, buffer.Length / size); ++i) buffer[i * size] = (byte)i;
                return 1;
            });
            Equal(3, counts.Count, "calls");
            Equal(-1, buffers[0], "first call: a null buffer");
            Equal(10 + Records.Headroom(10), buffers[1], "second call: room over the count");
            Equal(buffers[1], counts[1], "second call: the room sent as the count");
            Equal(30 + Records.Headroom(30), buffers[2], "third call: room over the count left");
            Equal(31, records.Length, "records of the last read");
            Equal((byte)30, records[30][0], "the last record");
        });
        Run("records: a count within the room takes one read", () =>
        {
            int calls = 0;
            byte[][] records = Records.Read(8, (byte[] buffer, ref int count) =>
            {
                ++calls;
                count = buffer == null ? 5 : 7;
                return 1;
            });
            Equal(2, calls, "calls");
            Equal(7, records.Length, "records: the count left, not the room");
        });
    }

    // ---- Writes read back ----------------------------------------------------------------
    static void Writes()
    {
        Run("simulated board: a fan written from its struct is read back", () =>
        {
            var fan = SimulatedBoard.Decode<SimulatedBoard.FanRecord>(Fans.Read()[1]);
            fan.Mode = SimulatedBoard.FanManual;
            fan.DutyPercent = 65;
            Equal(1, Fans.Write(new[] { SimulatedBoard.Encode(fan) }, SimulatedBoard.FanWriteApply), "write result");
            var back = SimulatedBoard.Decode<SimulatedBoard.FanRecord>(Fans.Read()[1]);
            Equal(65u, back.DutyPercent, "duty read back");
            Equal((uint)SimulatedBoard.FanManual, back.Mode, "mode read back");
        });
        Run("fans: a manual duty written is read back", () =>
        {
            byte[][] fans = Fans.Read();
            SetInt(fans[2], 40, 55);
            SetInt(fans[2], 44, 1);
            Equal(1, Fans.Write(new[] { fans[2] }, 0), "write result");
            Equal(55, Int(Fans.Read()[2], 40), "duty read back");
            Equal(1, Fans.Write(new byte[0][], 0), "no records: 1 without calling the service");
        });
        Run("sensors: an alarm limit written is read back", () =>
        {
            byte[] board = Sensors.Read("Motherboard")[0];
            SetInt(board, 104, 61000);
            Equal(1, Sensors.Write(new[] { board }), "write result");
            Equal(61000, Int(Sensors.Read("Motherboard")[0], 104), "alarm high read back");
            Equal(3, Sensors.Write(new byte[0][]), "no records: 3 without calling the service");
        });
        Run("overclocking and kick: values and option words read back", () =>
        {
            uint option;
            byte[] ratio = Overclocking.Read(out option)[0];
            SetInt(ratio, 44, 48);
            Equal(1, Overclocking.Write(new[] { ratio }, 1), "overclocking write result");
            Equal(48, Int(Overclocking.Read(out option)[0], 44), "ratio read back");
            Equal(1u, option, "keep-on-reboot bit read back");
            Equal(0, Overclocking.Write(new byte[0][], 2), "an unacceptable option refused");
            byte[] turbo = Kick.Read(out option)[2];
            SetInt(turbo, 52, 150);
            Equal(1, Kick.Write(new[] { turbo }, 2), "KICK write result");
            byte[][] presets = Kick.Read(out option);
            Equal(2u, option, "active preset read back");
            Equal(150, Int(presets[2], 52), "power limit read back");
        });
        Run("chime: status and records written are read back", () =>
        {
            Check(Chime.Init(), "chime init");
            Check(Chime.SetStatus(3), "status written");
            uint status = 0;
            Chime.GetStatus(ref status);
            Equal(3u, status, "status read back");
            Check(!Chime.SetStatus(8), "an unknown status bit refused");
            byte[] play;
            Chime.GetPlayStatus(out play);
            SetInt(play, 8, 70);
            Check(Chime.SetPlayStatus(play), "play status written");
            Chime.GetPlayStatus(out play);
            Equal(70, Int(play, 8), "volume read back");
            byte[] time;
            Chime.GetTimeSetting(out time);
            time[0] = 8;
            Check(Chime.SetTimeSetting(time), "time setting written");
            Chime.GetTimeSetting(out time);
            Equal((byte)8, time[0], "hour read back");
        });
        Run("torque: a level set is read back", () =>
        {
            Check(Torque.Init(), "torque init");
            Check(Torque.SetLevel(2), "level 2 set");
            uint level = 0;
            Torque.GetLevel(ref level);
            Equal(2u, level, "level read back");
            uint overclocks = 0;
            Torque.CheckOC(ref overclocks);
            Equal(1u, overclocks, "turbo overclocks");
            Check(!Torque.SetLevel(9), "an unknown level refused");
        });
        Run("doze: switches and state in the support word", () =>
        {
            Check(Doze.Init(), "doze init");
            Doze.Enable();
            Doze.Sound(true);
            Doze.Screen(true);
            Doze.Sleep();
            uint word = 0;
            Doze.IsSupported(ref word);
            Equal(0x3Fu, word, "initialised, enabled, asleep, sound and screen on");
            Doze.Sound(false);
            Doze.Wake();
            Doze.IsSupported(ref word);
            Equal(0x27u, word, "awake, sound off");
            Doze.Disable();
            Doze.IsSupported(ref word);
            Equal(0x23u, word, "disabled");
        });
        Run("hush: a sleep request shows in the word and the reboot check", () =>
        {
            Hush.Sleep();
            uint word = 0;
            Hush.IsSupported(ref word);
            Equal(0x5u, word, "sleep requested");
            uint reboot = 0;
            Hush.CheckReboot(1, ref reboot);
            Equal(1u, reboot, "asleep takes a reboot");
            Hush.Wake();
            Hush.IsSupported(ref word);
            Equal(0x1u, word, "awake again");
        });
    }

    // ---- Failures --------------------------------------------------------------------------
    static PylixException Failure(Action call)
    {
        try
        {
            PylixCall.Run(call);
        }
        catch (PylixException failure)
        {
            return failure;
        }
        throw new Exception("expected a PylixException");
    }

    static void Expect(PylixException failure, PylixFailureKind kind, int hresult, string message)
    {
        Equal(kind, failure.Kind, "kind");
        Equal(hresult.ToString("X8"), failure.HResult.ToString("X8"), "HRESULT");
        Check(failure.Message.StartsWith(message), "a message starting \"" + message + "\", got \"" +
              failure.Message + "\"");
        Check(failure.InnerException is SEHException, "the SEHException as the inner exception");
    }

    struct ArrayCase
    {
        public string Export;
        public Action Call;
    }

    struct ContractCase
    {
        public string Name;
        public Action Call;
        public int HResult;
        public string Message;
    }

    static void Failures()
    {
        var contract = new[]
        {
            new ContractCase { Name = "fan count null", HResult = E_POINTER, Message = "null pointer",
                Call = () => NativeMethods.SPAPI_BREEZE_GetData(IntPtr.Zero, IntPtr.Zero) },
            new ContractCase { Name = "sensor count null", HResult = E_POINTER, Message = "null pointer",
                Call = () => NativeMethods.SPAPI_SENSOR_GetData("", IntPtr.Zero, IntPtr.Zero) },
            new ContractCase { Name = "name table variable null", HResult = E_POINTER, Message = "null pointer",
                Call = () => NativeMethods.SPAPI_GENERAL_GetList(0, IntPtr.Zero, 0) },
            new ContractCase { Name = "torque level null", HResult = E_POINTER, Message = "null pointer",
                Call = () => NativeMethods.TorqueGetLevel(IntPtr.Zero) },
            new ContractCase { Name = "chime info value null", HResult = E_POINTER, Message = "null pointer",
                Call = () => NativeMethods.ChimeGetInfo(0, IntPtr.Zero, 0, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero) },
            new ContractCase { Name = "negative sensor count", HResult = E_INVALIDARG, Message = "negative record count -1",
                Call = () => NativeMethods.SPAPI_SENSOR_SetData(new byte[PylixConstants.SensorRecordSize], -1) },
            new ContractCase { Name = "negative fan count", HResult = E_INVALIDARG, Message = "negative record count -2",
                Call = () => NativeMethods.SPAPI_BREEZE_SetData(new byte[PylixConstants.FanRecordSize], -2, 0) },
            new ContractCase { Name = "null KICK records with a count", HResult = E_POINTER, Message = "null pointer",
                Call = () => NativeMethods.SPAPI_KICK_SetData(null, 1, 0) },
        };
        foreach (ContractCase c in contract)
        {
            ContractCase current = c;
            Run("contract: " + current.Name, () =>
                Expect(Failure(current.Call), PylixFailureKind.Contract, current.HResult, current.Message));
        }
        Run("automation: the service refusing an information read of more than 64 KiB", () =>
        {
            byte[] info;
            uint v1 = 0, v2 = 0, v3 = 0;
            PylixException failure = null;
            try { Chime.GetInfo(0, 65537, out info, ref v1, ref v2, ref v3); }
            catch (PylixException raised) { failure = raised; }
            Check(failure != null, "a PylixException");
            Expect(failure, PylixFailureKind.Automation, E_INVALIDARG, "");
            Check(failure.Message.Length > 0, "a message");
        });
        // Kinds that the simulator cannot provoke in a short test, raised as pylix raises them.
        var kinds = new[]
        {
            PylixFailureKind.Automation, PylixFailureKind.Variant, PylixFailureKind.NotReady,
            PylixFailureKind.Contract, PylixFailureKind.Configuration, PylixFailureKind.Resource,
        };
        foreach (PylixFailureKind kind in kinds)
        {
            PylixFailureKind current = kind;
            Run("record: " + current + " as pylix raises it", () =>
            {
                int hresult = unchecked((int)0x80070000) | (int)current;
                Expect(RaisedFailure(PylixConstants.ExceptionCode, (int)current, hresult, "failure " + current),
                       current, hresult, "failure " + current);
            });
        }
        Run("record: other structured exceptions stay SEHException", () =>
        {
            foreach (uint code in new uint[] { 0xE0504C59, 0xE06D7363 })
                Check(RaisedSehException(code, 3), "code " + code.ToString("X8") + " not taken");
            Check(RaisedSehException(PylixConstants.ExceptionCode, 2), "pylix's code with two parameters not taken");
        });
        Run("nested: a failure while the first unwinds leaves each catch its own", () =>
        {
            PylixException inner = null, outer = null;
            try
            {
                PylixCall.Run(() =>
                {
                    try
                    {
                        NativeMethods.TorqueGetLevel(IntPtr.Zero);
                    }
                    finally
                    {
                        // Another call that fails, made while the first failure unwinds.
                        try
                        {
                            byte[] info;
                            uint v1 = 0, v2 = 0, v3 = 0;
                            Chime.GetInfo(0, 65537, out info, ref v1, ref v2, ref v3);
                        }
                        catch (PylixException raised)
                        {
                            inner = raised;
                        }
                    }
                });
            }
            catch (PylixException raised)
            {
                outer = raised;
            }
            Check(inner != null && outer != null, "both failures caught");
            Expect(inner, PylixFailureKind.Automation, E_INVALIDARG, "");
            Expect(outer, PylixFailureKind.Contract, E_POINTER, "null pointer");
        });
        Run("names: a name the code page cannot hold is an argument error, not a near name", () =>
        {
            Equal(1, Sensors.Read("CPU Package").Length, "the sensor by its own name");
            foreach (string name in new[] { "\uFF23\uFF30\uFF35 \uFF30\uFF41\uFF43\uFF4B\uFF41\uFF47\uFF45",
                                            "CPU Pack\u0101ge", "CPU Package\u2603" })
            {
                string shown = name;
                Check(Throws<ArgumentException>(() => Sensors.Read(shown)), "an ArgumentException for " + shown);
                Check(Throws<ArgumentException>(() =>
                    PylixCall.Run(() => NativeMethods.SPAPI_SENSOR_GetData(shown, IntPtr.Zero, IntPtr.Zero))),
                    "an ArgumentException from the IntPtr form for " + shown);
            }
        });
        var arrays = new[]
        {
            new ArrayCase { Export = "SPAPI_CPU_GetCpuStaticInfo", Call = () =>
                NativeMethods.SPAPI_CPU_GetCpuStaticInfo(new byte[10]) },
            new ArrayCase { Export = "SPAPI_CPU_GetCpuDynamicInfo", Call = () =>
                NativeMethods.SPAPI_CPU_GetCpuDynamicInfo(new byte[PylixConstants.CpuDynamicInfoSize - 1], 0) },
            new ArrayCase { Export = "SPAPI_BREEZE_GetData", Call = () =>
            {
                int count = 2;
                NativeMethods.SPAPI_BREEZE_GetData(new byte[PylixConstants.FanRecordSize], ref count);
            } },
            new ArrayCase { Export = "SPAPI_BREEZE_SetData", Call = () =>
                NativeMethods.SPAPI_BREEZE_SetData(new byte[PylixConstants.FanRecordSize], 2, 0) },
            new ArrayCase { Export = "SPAPI_SENSOR_GetData", Call = () =>
            {
                int count = 1;
                NativeMethods.SPAPI_SENSOR_GetData("", new byte[PylixConstants.SensorRecordSize - 1], ref count);
            } },
            new ArrayCase { Export = "SPAPI_SENSOR_SetData", Call = () =>
                NativeMethods.SPAPI_SENSOR_SetData(new byte[10], 1) },
            new ArrayCase { Export = "SPAPI_OC_GetData", Call = () =>
            {
                int count = 3;
                uint option = 0;
                NativeMethods.SPAPI_OC_GetData(new byte[2 * PylixConstants.OcRecordSize], ref count, ref option);
            } },
            new ArrayCase { Export = "SPAPI_OC_SetData", Call = () =>
                NativeMethods.SPAPI_OC_SetData(new byte[0], 1, 0) },
            new ArrayCase { Export = "SPAPI_KICK_GetData", Call = () =>
            {
                int count = 1;
                uint option = 0;
                NativeMethods.SPAPI_KICK_GetData(new byte[1], ref count, ref option);
            } },
            new ArrayCase { Export = "SPAPI_KICK_SetData", Call = () =>
                NativeMethods.SPAPI_KICK_SetData(new byte[PylixConstants.KickRecordSize * 4 - 1], 4, 0) },
            new ArrayCase { Export = "ChimeGetInfo", Call = () =>
            {
                uint a = 0, b = 0, c = 0;
                NativeMethods.ChimeGetInfo(0, new byte[31], 32, ref a, ref b, ref c);
            } },
            new ArrayCase { Export = "ChimeGetPlayStatus", Call = () =>
                NativeMethods.ChimeGetPlayStatus(new byte[PylixConstants.ChimePlayStatusSize - 1]) },
            new ArrayCase { Export = "ChimeSetPlayStatus", Call = () => NativeMethods.ChimeSetPlayStatus(new byte[4]) },
            new ArrayCase { Export = "ChimeGetTimeSetting", Call = () => NativeMethods.ChimeGetTimeSetting(new byte[11]) },
            new ArrayCase { Export = "ChimeSetTimeSetting", Call = () => NativeMethods.ChimeSetTimeSetting(new byte[0]) },
        };
        foreach (ArrayCase c in arrays)
        {
            ArrayCase current = c;
            Run("arrays: a short array refused before " + current.Export + " copies past it", () =>
            {
                // What lies after the short array on the managed heap must survive.
                var after = new byte[64];
                for (int i = 0; i < after.Length; ++i) after[i] = 0xA5;
                ArgumentException refused = null;
                try { PylixCall.Run(current.Call); }
                catch (ArgumentException raised) { refused = raised; }
                Check(refused != null, "an ArgumentException");
                Check(refused.Message.Contains(current.Export), "the export named in \"" + refused.Message + "\"");
                GC.Collect(GC.MaxGeneration, GCCollectionMode.Forced, true, true);
                foreach (byte b in after) Equal((byte)0xA5, b, "a byte after the array");
            });
        }
        Run("arrays: arrays of the size pylix copies, or longer, pass", () =>
        {
            PylixCall.Run(() => NativeMethods.SPAPI_CPU_GetCpuStaticInfo(new byte[PylixConstants.CpuStaticInfoSize]));
            PylixCall.Run(() => NativeMethods.SPAPI_CPU_GetCpuStaticInfo(new byte[PylixConstants.CpuStaticInfoSize + 8]));
            int count = 4;
            PylixCall.Run(() => NativeMethods.SPAPI_BREEZE_GetData(new byte[4 * PylixConstants.FanRecordSize], ref count));
            Equal(4, count, "fans");
        });
        Run("last failure: PylixGetLastFailure holds what the exception carried", () =>
        {
            PylixException failure = Failure(() => NativeMethods.TorqueGetLevel(IntPtr.Zero));
            PylixFailureInfo info;
            Equal(1, NativeMethods.PylixGetLastFailure(out info), "a failure on this thread");
            Equal(failure.Kind, info.Kind, "kind");
            Equal(failure.HResult, info.HResult, "HRESULT");
            Equal(failure.Message, info.Message, "message");
            Equal(1, NativeMethods.PylixGetLastFailure(IntPtr.Zero), "whether there was one");
        });
    }

    // A 32-bit word as a ULONG_PTR parameter holds it, zero-extended on x64.
    static IntPtr Word(int value)
    {
        return IntPtr.Size == 8 ? new IntPtr((long)(uint)value) : new IntPtr(value);
    }

    static PylixException RaisedFailure(uint code, int kind, int hresult, string message)
    {
        IntPtr text = Marshal.StringToHGlobalAnsi(message);
        try
        {
            var parameters = new[] { (IntPtr)kind, Word(hresult), text };
            return Failure(() => RaiseException(code, 1, (uint)parameters.Length, parameters));
        }
        finally
        {
            Marshal.FreeHGlobal(text);
        }
    }

    static bool RaisedSehException(uint code, int parameterCount)
    {
        var parameters = new[] { (IntPtr)4, Word(E_POINTER), IntPtr.Zero };
        try
        {
            PylixCall.Run(() => RaiseException(code, 1, (uint)parameterCount, parameters));
        }
        catch (SEHException)
        {
            return true;
        }
        return false;
    }

    // ---- EXEPATH that is not a string, with no service provider running ---------------------
    [DllImport("advapi32.dll", CharSet = CharSet.Ansi)]
    static extern int RegCreateKeyExA(UIntPtr key, string subKey, int reserved, string type, int options,
                                      int access, IntPtr security, out IntPtr result, IntPtr disposition);
    [DllImport("advapi32.dll", CharSet = CharSet.Ansi)]
    static extern int RegQueryValueExA(IntPtr key, string name, IntPtr reserved, out int type, byte[] data,
                                       ref int size);
    [DllImport("advapi32.dll", CharSet = CharSet.Ansi)]
    static extern int RegSetValueExA(IntPtr key, string name, int reserved, int type, byte[] data, int size);
    [DllImport("advapi32.dll")] static extern int RegCloseKey(IntPtr key);

    static void Configuration()
    {
        Run("configuration: EXEPATH holding a number", () =>
        {
            var machine = new UIntPtr(0x80000002u);
            const int KEY_QUERY_VALUE = 1, KEY_SET_VALUE = 2, KEY_WOW64_32KEY = 0x200;
            const int REG_DWORD = 4;
            IntPtr key;
            Equal(0, RegCreateKeyExA(machine, "SOFTWARE\\Tavmor\\PYLIX", 0, null, 0,
                                     KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, IntPtr.Zero,
                                     out key, IntPtr.Zero), "opening the key");
            try
            {
                var saved = new byte[1024];
                int savedType, savedSize = saved.Length;
                Equal(0, RegQueryValueExA(key, "EXEPATH", IntPtr.Zero, out savedType, saved, ref savedSize),
                      "reading EXEPATH");
                Equal(0, RegSetValueExA(key, "EXEPATH", 0, REG_DWORD, new byte[4], 4), "writing a number");
                try
                {
                    Expect(Failure(() => Fans.Read()), PylixFailureKind.Configuration,
                           ERROR_INVALID_DATATYPE_HRESULT, "Invalid data type for 'EXEPATH'");
                }
                finally
                {
                    RegSetValueExA(key, "EXEPATH", 0, savedType, saved, savedSize);
                }
            }
            finally
            {
                RegCloseKey(key);
            }
        });
    }

    // ---- An access violation is not a pylix failure ------------------------------------------
    // pylix turns a short caller block into its contract failure, so the access
    // violation is raised as the system raises one, inside the binding's
    // translation of a call.
    static void AccessViolation()
    {
        Console.WriteLine("calling pylix's translation around an access violation");
        Console.Out.Flush();
        try
        {
            PylixCall.Run(() =>
            {
                RaiseException(0xC0000005, 0, 0, null);
                return 0;
            });
        }
        catch (PylixException failure)
        {
            Console.WriteLine("swallowed as PylixException: " + failure.Message);
            Environment.Exit(0);
        }
        Console.WriteLine("the call returned");
        Environment.Exit(0);
    }

    // ---- The simulated board's structs, printed for a comparison with the C header --------
    // One line per record, member and constant, with the header's names: FanRecord is
    // PYLIX_SIM_FAN_RECORD, SpeedRpm speedRpm, FanFlagPresent PYLIX_SIM_FAN_FLAG_PRESENT.
    static string HeaderName(string name)
    {
        var snake = new StringBuilder("PYLIX_SIM_");
        for (int i = 0; i < name.Length; ++i)
        {
            if (i > 0 && char.IsUpper(name[i]) && !char.IsUpper(name[i - 1])) snake.Append('_');
            snake.Append(char.ToUpperInvariant(name[i]));
        }
        return snake.ToString();
    }

    static void Layouts()
    {
        var lines = new List<string>();
        foreach (FieldInfo constant in typeof(SimulatedBoard).GetFields(BindingFlags.Public | BindingFlags.Static))
            if (constant.IsLiteral)
            {
                object value = constant.GetRawConstantValue();
                lines.Add("constant " + HeaderName(constant.Name) + " " +
                          (value is string ? (string)value : Convert.ToUInt64(value).ToString()));
            }
        foreach (Type record in typeof(SimulatedBoard).GetNestedTypes(BindingFlags.Public))
        {
            string name = HeaderName(record.Name);
            int size = Marshal.SizeOf(record);
            lines.Add("record " + name + " " + size);
            var offsets = new SortedDictionary<int, string>();
            foreach (FieldInfo field in record.GetFields(BindingFlags.Public | BindingFlags.Instance))
                offsets.Add((int)Marshal.OffsetOf(record, field.Name),
                            char.ToLowerInvariant(field.Name[0]) + field.Name.Substring(1));
            var starts = new List<int>(offsets.Keys);
            for (int i = 0; i < starts.Count; ++i)
            {
                int end = i + 1 < starts.Count ? starts[i + 1] : size;
                lines.Add("field " + name + " " + offsets[starts[i]] + " " + starts[i] + " " + (end - starts[i]));
            }
        }
        foreach (string line in lines) Console.WriteLine(line);
    }

    // ---- Loading the DLL of the process's architecture ------------------------------------
    // Each group runs from a folder of its own: no pylix.dll, one of the other architecture
    // beside the program, or NuGet's runtimes folders.
    static readonly string Own = IntPtr.Size == 8 ? "x64 (64-bit)" : "x86 (32-bit)";
    static readonly string Other = IntPtr.Size == 8 ? "x86 (32-bit)" : "x64 (64-bit)";

    static string ProgramFolder()
    {
        return Path.GetDirectoryName(typeof(BindingTests).Assembly.Location);
    }

    static T LoadFailure<T>() where T : Exception
    {
        try
        {
            Fans.Read();
        }
        catch (T raised)
        {
            Console.WriteLine("  " + raised.GetType().Name + ": " + raised.Message);
            return raised;
        }
        throw new Exception("expected " + typeof(T).Name);
    }

    static void NamesBothArchitectures(Exception raised)
    {
        foreach (string word in new[] { "pylix.dll", Own, Other, "runtimes\\win-x86\\native",
                                        "runtimes\\win-x64\\native" })
            Check(raised.Message.Contains(word), "\"" + word + "\" in the message");
    }

    [DllImport("kernel32.dll", CharSet = CharSet.Unicode)] static extern IntPtr GetModuleHandleW(string name);
    [DllImport("kernel32.dll", CharSet = CharSet.Unicode)]
    static extern int GetModuleFileNameW(IntPtr module, StringBuilder path, int size);

    static void Loading(string layout)
    {
        string folder = ProgramFolder();
        string beside = Path.Combine(folder, "pylix.dll");
        switch (layout)
        {
            case "missing":
                Run("loading: no pylix.dll anywhere names the DLL, the places and both architectures", () =>
                {
                    var raised = LoadFailure<DllNotFoundException>();
                    NamesBothArchitectures(raised);
                    Check(raised.Message.Contains(beside), "the place beside the program in the message");
                    LoadFailure<DllNotFoundException>();
                });
                break;
            case "other":
                Run("loading: a pylix.dll of the other architecture is named with its path", () =>
                {
                    var raised = LoadFailure<BadImageFormatException>();
                    NamesBothArchitectures(raised);
                    Check(raised.Message.Contains(beside + " is the " + Other + " DLL"), "its path and architecture");
                    Equal(beside, raised.FileName, "the file name");
                });
                break;
            case "runtimes":
                Run("loading: the runtimes folder of the process's architecture", () =>
                {
                    Equal(4, Fans.Read().Length, "fans");
                    var path = new StringBuilder(1024);
                    GetModuleFileNameW(GetModuleHandleW("pylix.dll"), path, path.Capacity);
                    string expected = Path.Combine(folder, "runtimes", IntPtr.Size == 8 ? "win-x64" : "win-x86",
                                                   "native", "pylix.dll");
                    Equal(expected.ToLowerInvariant(), path.ToString().ToLowerInvariant(), "the DLL loaded");
                });
                break;
        }
    }

    static int Main(string[] args)
    {
        // The runtime's own apartment, when it gave the main thread one, is kept.
        CoInitializeEx(IntPtr.Zero, COINIT_MULTITHREADED);
        string group = args.Length > 0 ? args[0] : "";
        switch (group)
        {
            case "reads": Reads(); Counts(); break;
            case "writes": Writes(); break;
            case "failures": Failures(); break;
            case "configuration": Configuration(); break;
            case "access-violation": AccessViolation(); break;
            case "layouts": Layouts(); return 0;
            case "loading-missing": Loading("missing"); break;
            case "loading-other": Loading("other"); break;
            case "loading-runtimes": Loading("runtimes"); break;
            default:
                Console.WriteLine("usage: BindingTests reads|writes|failures|configuration|access-violation" +
                                  "|layouts|loading-missing|loading-other|loading-runtimes");
                return 2;
        }
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
