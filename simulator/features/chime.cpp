// Chime: a melody player with a status word, an information block, a play
// status and a time setting. Everything but the support query waits for
// "iChime_Init"; before it, reads answer 0 with zero bytes and writes false.
#include <array>
#include <string>

#include "pylix_simulated_board.h"
#include "simulator/family.h"
#include "simulator/families.h"
#include "simulator/records.h"

namespace sim {
namespace {

// Above this an information read is malformed rather than merely large.
constexpr uint32_t kMaxInfoBufferSize = 64 * 1024;

const std::array<const char*, PYLIX_SIM_CHIME_MELODY_COUNT> kMelodyNames = {
    "Bells", "Carillon", "Cuckoo", "Harp", "Marimba", "Music box", "Piano", "Soft tone"};

bool Valid(const PYLIX_SIM_CHIME_PLAY_STATUS& play) {
  return play.state <= PYLIX_SIM_CHIME_PAUSED && play.melody < PYLIX_SIM_CHIME_MELODY_COUNT &&
         play.volume <= PYLIX_SIM_CHIME_MAX_VOLUME && play.reserved == 0;
}

bool Valid(const PYLIX_SIM_CHIME_TIME_SETTING& time) {
  return time.hour < 24 && time.minute < 60 && time.second < 60 &&
         time.weekdays <= PYLIX_SIM_CHIME_ALL_WEEKDAYS &&
         time.melody < PYLIX_SIM_CHIME_MELODY_COUNT &&
         time.durationSeconds <= PYLIX_SIM_CHIME_MAX_DURATION_SECONDS && time.enabled <= 1 &&
         time.reserved == 0;
}

class Chime : public FamilyState {
 public:
  void init(const MethodCall& call) {
    initialised_ = true;
    call.returnBool(true);
  }

  void isSupport(const MethodCall& call) {
    call.variable(1) = PYLIX_SIM_SUPPORTED;
    call.returnBool(true);
  }

  void getStatus(const MethodCall& call) {
    ULONG& status = call.variable(1);
    if (initialised_) status = status_;
    call.returnBool(initialised_);
  }

  // Unknown bits are refused; the word stays as it was.
  void setStatus(const MethodCall& call) {
    const uint32_t status = call.uint32(1);
    const bool accepted = initialised_ && (status & ~PYLIX_SIM_CHIME_STATUS_BITS) == 0;
    if (accepted) status_ = status;
    call.returnBool(accepted);
  }

  // Arguments: selector, reply, buffer size, value1..value3. The reply always
  // holds `bufferSize` bytes; the result is the block's full length, 0 for an
  // unknown selector (which leaves the three values alone).
  void getInfo(const MethodCall& call) {
    const uint32_t selector = call.uint32(1);
    call.requireReply(2);
    const uint32_t bufferSize = call.uint32(3);
    ULONG* values[] = {&call.variable(4), &call.variable(5), &call.variable(6)};
    if (bufferSize > kMaxInfoBufferSize) throw MethodFailure{E_INVALIDARG};

    Bytes block;
    std::array<uint32_t, 3> three{};
    if (initialised_ && selector == PYLIX_SIM_CHIME_INFO_IDENTITY) {
      block = Padded("Board chime", PYLIX_SIM_CHIME_IDENTITY_SIZE);
      three = {PYLIX_SIM_CHIME_FIRMWARE_VERSION, PYLIX_SIM_CHIME_MELODY_COUNT,
               PYLIX_SIM_CHIME_MAX_VOLUME};
    } else if (initialised_ && selector == PYLIX_SIM_CHIME_INFO_MELODIES) {
      for (const char* name : kMelodyNames) {
        Bytes entry = Padded(name, PYLIX_SIM_CHIME_MELODY_NAME_SIZE);
        block.insert(block.end(), entry.begin(), entry.end());
      }
      three = {PYLIX_SIM_CHIME_MELODY_COUNT, PYLIX_SIM_CHIME_MELODY_NAME_SIZE, play_.melody};
    }
    if (!block.empty()) {
      for (std::size_t i = 0; i < three.size(); ++i) *values[i] = three[i];
    }
    call.reply(2, Sized(block, bufferSize));
    call.returnInt32(static_cast<int32_t>(block.size()));
  }

  void getPlayStatus(const MethodCall& call) { readRecord(call, play_); }
  void setPlayStatus(const MethodCall& call) { writeRecord(call, play_); }
  void getTimeSetting(const MethodCall& call) { readRecord(call, time_); }
  void setTimeSetting(const MethodCall& call) { writeRecord(call, time_); }

 private:
  // The record goes back whole whatever the answer; zeros before "iChime_Init".
  template <typename Record>
  void readRecord(const MethodCall& call, const Record& record) {
    call.requireReply(1);
    call.reply(1, initialised_ ? BytesOf(record) : Bytes(sizeof record, 0));
    call.returnInt32(initialised_ ? 1 : 0);
  }

  // A record with a field out of range is refused whole.
  template <typename Record>
  void writeRecord(const MethodCall& call, Record& record) {
    const Record sent = RecordAt<Record>(call.bytes(1, sizeof(Record)));
    const bool accepted = initialised_ && Valid(sent);
    if (accepted) record = sent;
    call.returnBool(accepted);
  }

  bool initialised_ = false;
  uint32_t status_ = PYLIX_SIM_CHIME_ENABLED;
  PYLIX_SIM_CHIME_PLAY_STATUS play_{PYLIX_SIM_CHIME_STOPPED, 0, 50, 0, 0, 0};
  PYLIX_SIM_CHIME_TIME_SETTING time_{7, 0, 0, 0x1F, 0, 30, 0, 0};
};

constexpr Method<Chime> kChimeMethods[] = {
    {"iChime_Init", 0, &Chime::init},
    {"iChime_IsSupport", 1, &Chime::isSupport},
    {"iChime_GetStatus", 1, &Chime::getStatus},
    {"iChime_GetInfo", 6, &Chime::getInfo},
    {"iChime_SetStatus", 1, &Chime::setStatus},
    {"iChime_GetPlayStatus", 1, &Chime::getPlayStatus},
    {"iChime_SetPlayStatus", 1, &Chime::setPlayStatus},
    {"iChime_GetTimeSetting", 1, &Chime::getTimeSetting},
    {"iChime_SetTimeSetting", 1, &Chime::setTimeSetting},
};

}  // namespace

void AddChimeMethods(MethodTable& table) {
  AddMethods(table, std::make_shared<Chime>(), kChimeMethods);
}

}  // namespace sim
