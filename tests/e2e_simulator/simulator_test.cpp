// The real pylix.dll against the simulated service provider. Each test program
// run registers the simulator, starts with no service provider running (so the
// library starts it through EXEPATH), and stops it again at the end.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "provider/presence.h"
#include "pylix.h"
#include "simulator/records.h"
#include "tests/support/memory/leak_check.h"
#include "tests/support/process/processes.h"
#include "tests/support/process/start_process.h"
#include "win/owners.h"

namespace {

using testing_support::RunSimulator;
using testing_support::SimulatorPath;

using provider::PresenceEventExists;

// A failure that pylix raises ends the test program: say which one first.
LONG CALLBACK PrintPylixFailure(EXCEPTION_POINTERS* pointers) {
  // The handler sees every exception raised in the process, not just those of pylix, so the code
  // and the parameter count are checked before any parameter is read as a pointer.
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode == PYLIX_EXCEPTION_CODE &&
      record.NumberParameters >= PYLIX_EXCEPTION_PARAM_COUNT) {
    std::fprintf(
        stderr, "pylix raised: %s (HRESULT 0x%08lX)\n",
        reinterpret_cast<const char*>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]),
        static_cast<unsigned long>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]));
    // Flushed at once, because the process may end before the stream is closed.
    std::fflush(stderr);
  }
  // The handler only reports. The search goes on, so whoever would have caught the exception still
  // does.
  return EXCEPTION_CONTINUE_SEARCH;
}

// Each test starts with no simulator running, so that it sees a board as
// after power-on whichever tests ran before it in the same program, and
// leaves none running.
class SimulatorTest : public ::testing::Test {
 protected:
  // Runs once before the tests of this fixture. The handler goes to the front of the chain, so it
  // prints before anything else can deal with the exception.
  static void SetUpTestSuite() {
    ::AddVectoredExceptionHandler(1, PrintPylixFailure);
    // Another test may have registered its own server under the same ProgID.
    EXPECT_EQ(RunSimulator(L"/regserver"), 0u);
  }

  void SetUp() override {
    ASSERT_EQ(RunSimulator(L"/stop"), 0u);
    // After a successful stop the event can only come from some other provider. Going on would
    // test that one instead of the simulator.
    ASSERT_FALSE(PresenceEventExists()) << "another service provider is running";
    // A copy COM started for a test before may still wait for a simulator
    // that is gone; pylix would wait for it as for a start under way.
    testing_support::KillProcessesNamed({L"pylix_simulator.exe"});
    ASSERT_TRUE(com.emplace().ok());
    // Started last and ended first in TearDown, so the leak check lies wholly inside the lifetime
    // of the COM apartment.
    leaks.emplace();
  }
  void TearDown() override {
    leaks.reset();
    com.reset();
    // Expectations rather than assertions from here on, so that a stop that fails does not hide
    // whether a provider is still running.
    EXPECT_EQ(RunSimulator(L"/stop"), 0u);
    EXPECT_FALSE(PresenceEventExists()) << "a service provider is still running";
  }

  // Both are optional so that SetUp and TearDown set where they begin and end: after the simulator
  // was stopped, and before it is stopped again.
  std::optional<win::ComApartment> com;
  std::optional<testing_support::LeakCheck> leaks;
};

// --- The server as COM sees it ------------------------------------------------------

struct Releaser {
  // Needs no null check, since unique_ptr calls its deleter only for a pointer that is not null.
  void operator()(IUnknown* object) const { object->Release(); }
};

// Goes to the server through COM alone, without pylix, to show that the registration is enough to
// start it and that its IDispatch refuses bad requests.
TEST_F(SimulatorTest, ComStartsTheRegisteredServerForAClientThatCreatesTheObject) {
  ASSERT_FALSE(PresenceEventExists());
  CLSID clsid{};
  ASSERT_EQ(::CLSIDFromProgID(provider::kServiceProgId, &clsid), S_OK);
  IDispatch* created = nullptr;
  // CLSCTX_LOCAL_SERVER admits only a server in a process of its own, so success means that the
  // registered program was started.
  ASSERT_EQ(::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&created)),
            S_OK);
  // Takes over the reference that CoCreateInstance returned, so it is released even when an
  // assertion below leaves the test early.
  std::unique_ptr<IDispatch, Releaser> object(created);
  EXPECT_TRUE(PresenceEventExists());

  // Writable arrays, because GetIDsOfNames takes pointers to characters that are not const.
  wchar_t known[] = L"iBREEZE_GetData";
  wchar_t unknown[] = L"iNoSuchMethod";
  LPOLESTR names[] = {known, unknown};
  DISPID dispid = DISPID_UNKNOWN;
  ASSERT_EQ(object->GetIDsOfNames(IID_NULL, &names[0], 1, LOCALE_SYSTEM_DEFAULT, &dispid), S_OK);
  DISPID none = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &names[1], 1, LOCALE_SYSTEM_DEFAULT, &none),
            DISP_E_UNKNOWNNAME);
  // A call without its arguments is refused, not answered from stray memory.
  DISPPARAMS noArguments{};
  VARIANT result;
  ::VariantInit(&result);
  // The dispid is the valid one found above, so the refusal can only be about the arguments: the
  // method takes some and gets none.
  EXPECT_EQ(object->Invoke(dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &noArguments,
                           &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  ::VariantClear(&result);
}

// --- Fan control ------------------------------------------------------------------

std::vector<PYLIX_SIM_FAN_RECORD> ReadFans() {
  // Reads in two steps: a null block asks for the count alone, then a block of that size is
  // filled. The count starts at -1 so that a call that never sets it fails the range check. Both
  // reads answer 0 on success, while the write export answers 1.
  INT32 count = -1;
  EXPECT_EQ(SPAPI_BREEZE_GetData(nullptr, &count), 0);
  if (count < 1 || count > 16) {
    ADD_FAILURE() << "fan count " << count;
    return {};
  }
  // The range check above must come first: a negative count would turn into a huge vector size.
  std::vector<PYLIX_SIM_FAN_RECORD> fans(count);
  INT32 again = 0;
  EXPECT_EQ(SPAPI_BREEZE_GetData(fans.data(), &again), 0);
  EXPECT_EQ(again, count);
  return fans;
}

TEST_F(SimulatorTest, FanReadStartsTheServiceProviderAndGivesPlausibleRecords) {
  ASSERT_FALSE(PresenceEventExists());
  const std::vector<PYLIX_SIM_FAN_RECORD> fans = ReadFans();
  EXPECT_TRUE(PresenceEventExists());
  ASSERT_EQ(fans.size(), 4u);
  for (size_t i = 0; i < fans.size(); ++i) {
    const PYLIX_SIM_FAN_RECORD& fan = fans[i];
    SCOPED_TRACE(sim::TextOf(fan.name));
    EXPECT_FALSE(sim::TextOf(fan.name).empty());
    EXPECT_EQ(fan.name[sizeof fan.name - 1], '\0');
    // Index and position agree. The write tests rely on this when they take fans[2] as the record
    // of fan 2.
    EXPECT_EQ(fan.index, i);
    EXPECT_LE(fan.mode, static_cast<uint32_t>(PYLIX_SIM_FAN_FULL));
    EXPECT_LE(fan.minDutyPercent, fan.dutyPercent);
    EXPECT_LE(fan.dutyPercent, fan.maxDutyPercent);
    EXPECT_GT(fan.speedRpm, 0u);
    // The speed may run up to 5% over its nominal maximum: with a maximum of 2000 rpm, 2100 still
    // passes.
    EXPECT_LE(fan.speedRpm, fan.maxSpeedRpm * 105 / 100);
  }
}

TEST_F(SimulatorTest, FanWriteIsVisibleInTheNextRead) {
  std::vector<PYLIX_SIM_FAN_RECORD> fans = ReadFans();
  ASSERT_EQ(fans.size(), 4u);
  // Starts from the record just read, so the fields not set here are written back with the values
  // they already had.
  PYLIX_SIM_FAN_RECORD manual = fans[2];
  manual.mode = PYLIX_SIM_FAN_MANUAL;
  manual.dutyPercent = 65;
  PYLIX_SIM_FAN_RECORD automatic = fans[0];
  automatic.mode = PYLIX_SIM_FAN_AUTO;
  automatic.minDutyPercent = 35;
  automatic.curveLowMilliC = 20000;  // Below every reading: auto runs at full duty.
  automatic.curveHighMilliC = 25000;
  // Fan 2 comes before fan 0, and only two of the four are sent, so the write must match records
  // to fans by their index field and not by their place in the block.
  const PYLIX_SIM_FAN_RECORD written[] = {manual, automatic};
  ASSERT_EQ(SPAPI_BREEZE_SetData(written, 2, PYLIX_SIM_FAN_WRITE_APPLY), 1);

  const std::vector<PYLIX_SIM_FAN_RECORD> after = ReadFans();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2].mode, static_cast<uint32_t>(PYLIX_SIM_FAN_MANUAL));
  EXPECT_EQ(after[2].dutyPercent, 65u);
  // The tolerance is 5% of the maximum speed: with a maximum of 2000 rpm, 65% duty gives 1300, and
  // 1200 to 1400 passes.
  EXPECT_NEAR(after[2].speedRpm, after[2].maxSpeedRpm * 65 / 100, after[2].maxSpeedRpm / 20);
  EXPECT_EQ(after[0].minDutyPercent, 35u);
  EXPECT_EQ(after[0].curveLowMilliC, 20000);
  EXPECT_EQ(after[0].curveHighMilliC, 25000);
  // The curve ends at 25 °C, below the reading, so the automatic duty has reached its upper limit.
  EXPECT_EQ(after[0].dutyPercent, after[0].maxDutyPercent);
  EXPECT_EQ(after[1].mode, fans[1].mode);  // Not written.
}

// A write that must leave the fans as they were.
struct UnstoredFanWrite {
  // Names the case in the trace of a failure.
  const char* what;
  // Makes the one change that sets this case apart. A plain function pointer is enough because the
  // lambdas capture nothing.
  void (*change)(PYLIX_SIM_FAN_RECORD&);
  // Both the number of records built and the count passed to the export.
  INT32 count;
  UINT32 option;
  // What the export must answer. A write that is only validated answers 1 although it stores
  // nothing.
  INT32 result;
};

TEST_F(SimulatorTest, FanWriteThatIsRefusedOrOnlyValidatedStoresNothing) {
  // Each case departs from an acceptable write in one point, so a refusal can be put down to that
  // point. The limits are taken just past the edge: index 4 and 5 records for four fans, duty 101
  // for a limit of 100.
  const UnstoredFanWrite cases[] = {
      {"unknown fan", [](PYLIX_SIM_FAN_RECORD& fan) { fan.index = 4; }, 1,
       PYLIX_SIM_FAN_WRITE_APPLY, 0},
      {"unknown mode", [](PYLIX_SIM_FAN_RECORD& fan) { fan.mode = 3; }, 1,
       PYLIX_SIM_FAN_WRITE_APPLY, 0},
      {"duty above 100", [](PYLIX_SIM_FAN_RECORD& fan) { fan.dutyPercent = 101; }, 1,
       PYLIX_SIM_FAN_WRITE_APPLY, 0},
      {"minimum above maximum",
       [](PYLIX_SIM_FAN_RECORD& fan) {
         fan.minDutyPercent = 90;
         fan.maxDutyPercent = 80;
       },
       1, PYLIX_SIM_FAN_WRITE_APPLY, 0},
      {"source not a temperature", [](PYLIX_SIM_FAN_RECORD& fan) { fan.temperatureSource = 10; }, 1,
       PYLIX_SIM_FAN_WRITE_APPLY, 0},
      {"curve without a slope",
       [](PYLIX_SIM_FAN_RECORD& fan) { fan.curveLowMilliC = fan.curveHighMilliC; }, 1,
       PYLIX_SIM_FAN_WRITE_APPLY, 0},
      {"more records than fans", [](PYLIX_SIM_FAN_RECORD&) {}, 5, PYLIX_SIM_FAN_WRITE_APPLY, 0},
      {"unknown option", [](PYLIX_SIM_FAN_RECORD&) {}, 1, 2, 0},
      {"validation only", [](PYLIX_SIM_FAN_RECORD&) {}, 1, PYLIX_SIM_FAN_WRITE_VALIDATE_ONLY, 1},
  };
  // Read once before all the cases. Every later read is compared with it, so a case that did store
  // something would also show in the cases after it.
  const std::vector<PYLIX_SIM_FAN_RECORD> before = ReadFans();
  ASSERT_EQ(before.size(), 4u);
  for (const UnstoredFanWrite& write : cases) {
    SCOPED_TRACE(write.what);
    // Every record is a copy of fan 1, which is why fan 1 is the one compared below.
    std::vector<PYLIX_SIM_FAN_RECORD> block(write.count, before[1]);
    for (PYLIX_SIM_FAN_RECORD& fan : block) {
      fan.mode = PYLIX_SIM_FAN_MANUAL;  // A change that would show if it were stored.
      fan.minDutyPercent = 77;
      fan.dutyPercent = 77;
      // Applied last so that it wins over the values set above: the case with the minimum above
      // the maximum replaces the 77 with 90 and sets the maximum to 80.
      write.change(fan);
    }
    EXPECT_EQ(SPAPI_BREEZE_SetData(block.data(), write.count, write.option), write.result);
    const std::vector<PYLIX_SIM_FAN_RECORD> after = ReadFans();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1].mode, before[1].mode);
    EXPECT_EQ(after[1].minDutyPercent, before[1].minDutyPercent);
  }
}

// --- Item lists, polling and item queries ---------------------------------------

std::vector<std::string> ReadList(uint32_t selector) {
  // The address of a null table asks for the count only. The second call below then copies the
  // names.
  char** noTable = nullptr;
  const INT32 count = SPAPI_GENERAL_GetList(selector, &noTable, 0);
  if (count < 0 || count > 64) {
    ADD_FAILURE() << "list " << selector << " count " << count;
    return {};
  }
  // The names are copied into memory that the caller owns, one fixed-size entry each. The table
  // holds pointers into these buffers, so the vector must not grow once the table is filled.
  std::vector<std::array<char, PYLIX_NAME_ENTRY_SIZE>> buffers(count);
  std::vector<char*> table;
  for (auto& buffer : buffers) table.push_back(buffer.data());
  // The export wants the address of a table pointer, and data() gives only a value, so it is kept
  // in a variable of its own.
  char** tableAddress = table.data();
  EXPECT_EQ(SPAPI_GENERAL_GetList(selector, &tableAddress, 0), count);
  std::vector<std::string> names;
  // The length is bounded by the entry size, so a name without a terminator would not be read past
  // its buffer.
  for (const auto& buffer : buffers)
    names.emplace_back(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return names;
}

TEST_F(SimulatorTest, ListsNameTheSensorsFansAndItems) {
  const std::vector<std::string> sensors = ReadList(PYLIX_SIM_LIST_SENSORS);
  const std::vector<std::string> fans = ReadList(PYLIX_SIM_LIST_FANS);
  const std::vector<std::string> items = ReadList(PYLIX_SIM_LIST_ITEMS);
  ASSERT_EQ(sensors.size(), 14u);
  EXPECT_EQ(sensors[0], "CPU Package");
  EXPECT_EQ(sensors[8], "+12V");
  const std::vector<PYLIX_SIM_FAN_RECORD> fanRecords = ReadFans();
  ASSERT_EQ(fans.size(), fanRecords.size());
  for (size_t i = 0; i < fans.size(); ++i) EXPECT_EQ(fans[i], sim::TextOf(fanRecords[i].name));
  // The items are the sensors, then the CPU's own.
  ASSERT_EQ(items.size(), sensors.size() + 2);
  // The assertion above has shown that items is longer than sensors, which this form of std::equal
  // needs, since it never checks the end of the second range.
  EXPECT_TRUE(std::equal(sensors.begin(), sensors.end(), items.begin()));
  EXPECT_EQ(items[14], "CPU Clock");
  EXPECT_EQ(items[15], "CPU Load");
  // An unknown selector gives an empty list. A negative count would have been reported as a
  // failure inside ReadList.
  EXPECT_TRUE(ReadList(3).empty());
}

struct ItemCase {
  uint32_t item;
  bool supported;
  // Both ends are included. They are not looked at for an item that is not supported.
  INT32 low, high;  // Plausible value range.
};

TEST_F(SimulatorTest, ItemsAnswerWithPlausibleValuesAndUnknownItemsAreRefused) {
  const ItemCase cases[] = {
      {0, true, 20000, 100000},  // CPU Package, m°C
      {8, true, 11400, 12600},   // +12V, mV
      {10, true, 200, 3000},     // CPU Fan, rpm
      {14, true, 800, 6000},     // CPU Clock, MHz
      {15, true, 0, 100},        // CPU Load, %
      {16, false, 0, 0},         // One past the list.
      {0xFFFFFFFF, false, 0, 0},
  };
  for (const ItemCase& item : cases) {
    SCOPED_TRACE(item.item);
    EXPECT_EQ(SPAPI_CheckItemSupport(item.item), item.supported ? 1 : 0);
    // A marker value: a refused read must leave the caller's variable as it was, which the last
    // check of the loop confirms.
    INT32 value = 0x5EED;
    EXPECT_EQ(SPAPI_GetItemCurrentValue(item.item, &value), item.supported ? 1 : 0);
    if (item.supported) {
      EXPECT_GE(value, item.low);
      EXPECT_LE(value, item.high);
    } else {
      EXPECT_EQ(value, 0x5EED);
    }
  }
}

std::vector<INT32> ItemValues() {
  std::vector<INT32> values;
  // The 16 items are the 14 sensors followed by the CPU clock and the CPU load.
  for (uint32_t item = 0; item < 16; ++item) {
    INT32 value = 0;
    EXPECT_EQ(SPAPI_GetItemCurrentValue(item, &value), 1);
    values.push_back(value);
  }
  return values;
}

TEST_F(SimulatorTest, ReadingsHoldStillWhilePollingIsOffAndMoveWhileItIsOn) {
  ASSERT_EQ(SPAPI_GENERAL_ActivateDataPolling(PYLIX_SIM_POLL_ALL, FALSE), 1);
  // Taken only after polling is off, since a reading made earlier could still have moved before
  // the switch.
  const std::vector<INT32> frozen = ItemValues();
  ::Sleep(300);  // Long enough for every reading to move if it were polled.
  EXPECT_EQ(ItemValues(), frozen);
  EXPECT_EQ(
      SPAPI_SENSOR_GetStatus() & (PYLIX_SIM_STATUS_SENSOR_POLLING | PYLIX_SIM_STATUS_CPU_POLLING),
      0u);

  ASSERT_EQ(SPAPI_GENERAL_ActivateDataPolling(PYLIX_SIM_POLL_ALL, TRUE), 1);
  bool moved = false;
  // Tries for up to 5 seconds (50 times 100 ms) but stops at the first change, so a slow machine
  // does not fail the test and a fast one does not wait.
  for (int attempt = 0; attempt < 50 && !moved; ++attempt) {
    ::Sleep(100);
    moved = ItemValues() != frozen;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(SPAPI_GENERAL_ActivateDataPolling(7, TRUE), 0);  // Unknown selector.
}

// --- Sensors ----------------------------------------------------------------------------

std::vector<PYLIX_SIM_SENSOR_RECORD> ReadSensors(const char* choice, INT32* result = nullptr) {
  // Reads in two steps like ReadFans. The result of the first call is left unchecked, because a
  // choice that matches no sensor rightly answers 0, and the second call's result goes to callers
  // that ask for it.
  INT32 count = -1;
  SPAPI_SENSOR_GetData(choice, nullptr, &count);
  if (count < 0 || count > 64) {
    ADD_FAILURE() << "sensor count " << count;
    return {};
  }
  std::vector<PYLIX_SIM_SENSOR_RECORD> sensors(count);
  INT32 again = -1;
  const INT32 got = SPAPI_SENSOR_GetData(choice, sensors.data(), &again);
  if (result) *result = got;
  EXPECT_EQ(again, count);
  return sensors;
}

struct SensorChoice {
  // A kind of sensor, the name of a single one, or an empty text for all of them.
  const char* choice;
  size_t count;
  INT32 result;
};

TEST_F(SimulatorTest, SensorNamesChooseRecordsWithPlausibleReadings) {
  // The three kinds add up to the whole list: 5 + 5 + 4 = 14. One kind is written in lower case
  // and still chooses its five records.
  const SensorChoice choices[] = {
      {"", 14, 1},   {"Temperature", 5, 1}, {"voltage", 5, 1},
      {"Fan", 4, 1}, {"+12V", 1, 1},        {"No Such Sensor", 0, 0},
  };
  for (const SensorChoice& choice : choices) {
    SCOPED_TRACE(choice.choice);
    INT32 result = -1;
    EXPECT_EQ(ReadSensors(choice.choice, &result).size(), choice.count);
    EXPECT_EQ(result, choice.result);
  }
  for (const PYLIX_SIM_SENSOR_RECORD& sensor : ReadSensors("")) {
    SCOPED_TRACE(sim::TextOf(sensor.name));
    EXPECT_EQ(sensor.status, 0u);
    // The lowest and highest readings must enclose the present one, so they have to be updated
    // along with it.
    EXPECT_LE(sensor.minimum, sensor.value);
    EXPECT_GE(sensor.maximum, sensor.value);
    switch (sensor.kind) {
      case PYLIX_SIM_SENSOR_TEMPERATURE:
        EXPECT_EQ(sim::TextOf(sensor.unit), "C");
        // Values are whole numbers scaled by the divisor. With a divisor of 1000, the limits of 10
        // and 100 °C become 10000 and 100000.
        EXPECT_GT(sensor.value, 10 * sensor.divisor);
        EXPECT_LT(sensor.value, 100 * sensor.divisor);
        break;
      case PYLIX_SIM_SENSOR_VOLTAGE:
        EXPECT_EQ(sim::TextOf(sensor.unit), "V");
        // Allows 5% either way: a nominal 12000 passes from 11400 to 12600, the same range that
        // the item test gives +12V.
        EXPECT_NEAR(sensor.value, sensor.nominal, sensor.nominal / 20);
        break;
      case PYLIX_SIM_SENSOR_FAN_SPEED:
        EXPECT_EQ(sim::TextOf(sensor.unit), "RPM");
        EXPECT_GT(sensor.value, 0);
        break;
      default:
        ADD_FAILURE() << "kind " << sensor.kind;
    }
  }
}

TEST_F(SimulatorTest, SensorAlarmLimitsWrittenShowInRecordsAndStatusWord) {
  std::vector<PYLIX_SIM_SENSOR_RECORD> chosen = ReadSensors("CPU Package");
  ASSERT_EQ(chosen.size(), 1u);
  PYLIX_SIM_SENSOR_RECORD cpu = chosen[0];
  // Bit 0 of the status word belongs to this sensor's alarm. It must be clear first, or finding it
  // set later would prove nothing.
  EXPECT_EQ(SPAPI_SENSOR_GetStatus() & 1u, 0u);
  cpu.alarmHigh = 5000;  // Far below any reading: the alarm goes off.
  ASSERT_EQ(SPAPI_SENSOR_SetData(&cpu, 1), 1);

  chosen = ReadSensors("CPU Package");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].alarmHigh, 5000);
  EXPECT_EQ(chosen[0].status, PYLIX_SIM_SENSOR_ABOVE_LIMIT);
  EXPECT_EQ(SPAPI_SENSOR_GetStatus() & 1u, 1u);

  // Copied from the record with alarmHigh at 5000, so a low limit of 6000 puts the two out of
  // order and nothing else is wrong.
  PYLIX_SIM_SENSOR_RECORD unordered = chosen[0];
  unordered.alarmLow = 6000;  // Above alarmHigh: refused.
  EXPECT_EQ(SPAPI_SENSOR_SetData(&unordered, 1), 0);
  // The low limit is still the one first read, so the refused write stored no part of the record.
  EXPECT_EQ(ReadSensors("CPU Package")[0].alarmLow, cpu.alarmLow);
}

// --- CPU information ---------------------------------------------------------------

TEST_F(SimulatorTest, CpuRecordsDescribeTheProcessorAndEachCore) {
  PYLIX_SIM_CPU_STATIC_INFO info{};
  ASSERT_EQ(SPAPI_CPU_GetCpuStaticInfo(&info), 1);
  EXPECT_FALSE(sim::TextOf(info.name).empty());
  ASSERT_EQ(info.coreCount, 8u);
  EXPECT_EQ(info.threadCount, 16u);
  EXPECT_LT(info.baseClockMhz, info.boostClockMhz);
  for (uint32_t core = 0; core < info.coreCount; ++core) {
    SCOPED_TRACE(core);
    PYLIX_SIM_CPU_DYNAMIC_INFO dynamic{};
    ASSERT_EQ(SPAPI_CPU_GetCpuDynamicInfo(&dynamic, core), 1);
    EXPECT_EQ(dynamic.core, core);
    EXPECT_EQ(sim::TextOf(dynamic.label), "Core " + std::to_string(core));
    EXPECT_GE(dynamic.clockKhz, dynamic.minClockKhz);
    EXPECT_LE(dynamic.clockKhz, dynamic.maxClockKhz);
    EXPECT_EQ(dynamic.maxClockKhz, info.boostClockMhz * 1000);
    // The multiplier is kept in hundredths: 4500000 kHz on a 100000 kHz bus gives 4500, meaning
    // 45.00. Dividing as floating point keeps the fraction, and the tolerance of 1 allows for
    // rounding either way.
    EXPECT_NEAR(dynamic.multiplierX100, dynamic.clockKhz * 100.0 / dynamic.busClockKhz, 1);
    EXPECT_LE(dynamic.loadPermille, 1000u);
    // Entry 0 of the history is the newest one.
    EXPECT_EQ(dynamic.loadHistory[0], dynamic.loadPermille);
  }
  PYLIX_SIM_CPU_DYNAMIC_INFO beyond{};
  // Filled with a pattern so that the zero found below can only have been written by the call.
  std::memset(&beyond, 0xAB, sizeof beyond);
  // Cores count from 0, so the core count itself is the first number refused. Unlike a refused
  // item query, this refusal clears the caller's block.
  EXPECT_EQ(SPAPI_CPU_GetCpuDynamicInfo(&beyond, info.coreCount), 0);
  EXPECT_EQ(beyond.clockKhz, 0u);
}

// --- Overclocking settings and KICK presets -----------------------------------------

template <typename Record>
std::vector<Record> ReadBlock(INT32(WINAPI* read)(void*, INT32*, UINT32*), UINT32* option) {
  // Serves both the overclocking and the KICK export, which share one signature and answer 1 on
  // success. What arrives in option differs: the stored option for the first, the number of the
  // active preset for the second.
  INT32 count = -1;
  EXPECT_EQ(read(nullptr, &count, option), 1);
  if (count < 0 || count > 64) {
    ADD_FAILURE() << "record count " << count;
    return {};
  }
  std::vector<Record> records(count);
  INT32 again = -1;
  EXPECT_EQ(read(records.data(), &again, option), 1);
  EXPECT_EQ(again, count);
  return records;
}

uint32_t MaxClockKhz() {
  // Core 0 serves as the probe through which the tests below see a setting or a preset take effect
  // on the clocks.
  PYLIX_SIM_CPU_DYNAMIC_INFO dynamic{};
  EXPECT_EQ(SPAPI_CPU_GetCpuDynamicInfo(&dynamic, 0), 1);
  return dynamic.maxClockKhz;
}

TEST_F(SimulatorTest, OverclockingWriteIsReadBackAndRaisesTheCoreClocks) {
  // Starts at a value the export should not give, so the 0 expected below must have been written
  // by the read.
  UINT32 option = 0xFFFF;
  std::vector<PYLIX_SIM_OC_RECORD> settings =
      ReadBlock<PYLIX_SIM_OC_RECORD>(SPAPI_OC_GetData, &option);
  ASSERT_EQ(settings.size(), 6u);
  EXPECT_EQ(option, 0u);
  PYLIX_SIM_OC_RECORD ratio = settings[0];
  ASSERT_EQ(sim::TextOf(ratio.name), "CPU Ratio");
  ratio.value = 50;
  ASSERT_EQ(SPAPI_OC_SetData(&ratio, 1, PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT), 1);

  settings = ReadBlock<PYLIX_SIM_OC_RECORD>(SPAPI_OC_GetData, &option);
  ASSERT_EQ(settings.size(), 6u);
  EXPECT_EQ(settings[0].value, 50);
  EXPECT_EQ(settings[0].flags, PYLIX_SIM_OC_FLAG_CHANGED);
  EXPECT_EQ(option, PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT);
  // The base clock is held in steps of 10 kHz: a value of 10000 is 100 MHz, and with a ratio of 50
  // the result is 5000000 kHz.
  EXPECT_EQ(MaxClockKhz(), 50u * settings[1].value * 10);  // Ratio x base clock (10 kHz).

  PYLIX_SIM_OC_RECORD outOfRange = settings[0];
  // One above the maximum is the smallest value that must be refused. The read after it still
  // finds 50.
  outOfRange.value = settings[0].maximum + 1;
  EXPECT_EQ(SPAPI_OC_SetData(&outOfRange, 1, 0), 0);
  EXPECT_EQ(ReadBlock<PYLIX_SIM_OC_RECORD>(SPAPI_OC_GetData, &option)[0].value, 50);
}

TEST_F(SimulatorTest, KickPresetWrittenAndSelectedIsReadBackAndShowsInTheCoreClocks) {
  UINT32 active = 0xFFFF;
  std::vector<PYLIX_SIM_KICK_RECORD> presets =
      ReadBlock<PYLIX_SIM_KICK_RECORD>(SPAPI_KICK_GetData, &active);
  ASSERT_EQ(presets.size(), 4u);
  // Checked before active is used as an index into the presets.
  ASSERT_LT(active, presets.size());
  EXPECT_EQ(presets[active].active, 1u);
  // Taken before the write, under the preset that is active at the start, as the base for the
  // comparison below.
  const uint32_t balancedMaxKhz = MaxClockKhz();

  PYLIX_SIM_KICK_RECORD turbo = presets[2];
  turbo.cpuClockOffsetMhz = 300;
  // One call does two things: it stores the one record given and makes preset 2 the active one.
  ASSERT_EQ(SPAPI_KICK_SetData(&turbo, 1, 2), 1);

  presets = ReadBlock<PYLIX_SIM_KICK_RECORD>(SPAPI_KICK_GetData, &active);
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(active, 2u);
  EXPECT_EQ(presets[2].active, 1u);
  EXPECT_EQ(presets[2].cpuClockOffsetMhz, 300);
  // The offset is in MHz and the clock in kHz. The sum comes out only when the starting preset
  // adds no offset of its own.
  EXPECT_EQ(MaxClockKhz(), balancedMaxKhz + 300 * 1000);
  // No records are sent here, so only the choice of the preset can be refused.
  EXPECT_EQ(SPAPI_KICK_SetData(nullptr, 0, 9), 0);  // No such preset.
}

// --- Several clients at once ---------------------------------------------------------

TEST_F(SimulatorTest, ClientsOnSeveralThreadsAllGetWholeBlocks) {
  ASSERT_EQ(ReadFans().size(), 4u);  // The service provider runs before the threads start.
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  // Each thread counts in an element of its own, so no lock is needed. The totals are read only
  // after the threads are joined.
  std::vector<int> wholeRounds(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The counters
    // can be captured by reference since they outlive the joined threads.
    threads.emplace_back([t, &wholeRounds] {
      // NOTE: each thread in an apartment of its own. Under Wine 8, threads of
      // one multithreaded apartment that create and release objects of the
      // same local server at once race in COM's proxy bookkeeping and crash
      // the client now and then (seen in CoCreateInstance and Release).
      if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
      for (int round = 0; round < kRounds; ++round) {
        std::vector<PYLIX_SIM_FAN_RECORD> fans = ReadFans();
        const bool sensorsWhole = ReadSensors("").size() == 14;
        // A round with an incomplete block is not counted, so it shows as a total below 25 at the
        // end.
        if (fans.size() != 4 || !sensorsWhole) continue;
        PYLIX_SIM_FAN_RECORD& own = fans[t];  // Each thread writes its own fan.
        own.mode = PYLIX_SIM_FAN_MANUAL;
        own.dutyPercent = 50 + round;
        // Sends only this thread's record. Writing back the whole block would overwrite the other
        // fans with values that may be out of date by then.
        if (SPAPI_BREEZE_SetData(&own, 1, PYLIX_SIM_FAN_WRITE_APPLY) == 1) ++wholeRounds[t];
      }
      ::CoUninitialize();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    // A thread that could not enter its apartment has counted 0 rounds and fails here too.
    EXPECT_EQ(wholeRounds[t], kRounds);
  }
  const std::vector<PYLIX_SIM_FAN_RECORD> fans = ReadFans();
  ASSERT_EQ(fans.size(), 4u);
  // Every fan must hold its own thread's last duty, 50 + 24 = 74. A lower value would mean that a
  // write was lost or overtaken by an older one.
  for (const PYLIX_SIM_FAN_RECORD& fan : fans) EXPECT_EQ(fan.dutyPercent, 50u + kRounds - 1);
}

}  // namespace
