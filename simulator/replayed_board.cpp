#include "simulator/replayed_board.h"

#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "automation/method_call.h"
#include "provider/method_shapes.h"
#include "recording/recorded_calls.h"
#include "recording/recording.h"
#include "win/owners.h"

namespace sim {
namespace {

using automation::MethodCall;
using automation::MethodFailure;
using automation::MethodTable;
using provider::Access;
using provider::MethodShape;
using provider::Slot;
using recording::CallStep;
using recording::FormatError;
using recording::RecordedCall;
using Bytes = std::vector<uint8_t>;

// The source of the exceptions that the replay gives of its own.
constexpr wchar_t kReplaySource[] = L"pylix_simulator";
// The result of every write and change: accepted.
constexpr int32_t kAccepted = 1;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The slot of `kind` in `shape` (from 1), or 0.
UINT SlotOf(const MethodShape& shape, Slot kind) {
  for (size_t i = 0; i < shape.slotCount; ++i) {
    if (shape.slots[i] == kind) return static_cast<UINT>(i + 1);
  }
  return 0;
}

// The read whose reply a change that sends a block writes: the same name
// with Get for Set ("iBREEZE_SetData" writes what "iBREEZE_GetData" reads).
const MethodShape* BlockReadOf(const MethodShape& change) {
  if (change.access != Access::Change || !SlotOf(change, Slot::Bytes)) return nullptr;
  std::string name = change.method;
  const size_t set = name.find("Set");
  if (set == std::string::npos) return nullptr;
  name.replace(set, 3, "Get");
  const MethodShape* read = provider::ShapeOfMethod(name.c_str());
  return read && read->access == Access::Read && SlotOf(*read, Slot::Reply) ? read : nullptr;
}

// The one-dimensional byte array that `value` holds, or null.
SAFEARRAY* ByteArrayOf(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray || value.parray->cDims != 1) return nullptr;
  return value.parray;
}

// Stores `value` (by value, of the reference's own type) through the
// by-reference argument `reference`, as the provider left it.
void StoreThrough(VARIANT& reference, const VARIANT& value) {
  if (!reference.byref) throw MethodFailure{E_POINTER};
  if (reference.vt == (VT_BYREF | VT_VARIANT)) {
    if (FAILED(::VariantCopy(reference.pvarVal, const_cast<VARIANT*>(&value))))
      throw MethodFailure{E_OUTOFMEMORY};
    return;
  }
  const VARTYPE type = reference.vt & ~VT_BYREF;
  if (value.vt != type) throw MethodFailure{DISP_E_TYPEMISMATCH};
  if (type & VT_ARRAY) {
    SAFEARRAY* copy = nullptr;
    if (value.parray && FAILED(::SafeArrayCopy(value.parray, &copy)))
      throw MethodFailure{E_OUTOFMEMORY};
    if (*reference.pparray) win::NoteRelease(::SafeArrayDestroy(*reference.pparray));
    *reference.pparray = copy;
  } else if (type == VT_BSTR) {
    BSTR copy =
        value.bstrVal ? ::SysAllocStringLen(value.bstrVal, ::SysStringLen(value.bstrVal)) : nullptr;
    if (value.bstrVal && !copy) throw MethodFailure{E_OUTOFMEMORY};
    ::SysFreeString(*reference.pbstrVal);
    *reference.pbstrVal = copy;
  } else if (const size_t size = recording::ValueSize(type)) {
    std::memcpy(reference.byref,
                type == VT_DECIMAL ? static_cast<const void*>(&value.decVal) : &value.llVal, size);
  } else {
    throw MethodFailure{DISP_E_TYPEMISMATCH};
  }
}

// The records of a block written over a recorded reply, from its start.
void LayOver(VARIANT& reply, const Bytes& written) {
  SAFEARRAY* array = ByteArrayOf(reply);
  if (!array || written.empty()) return;
  const win::ArrayDataLock lock(array);
  if (!lock.ok()) throw MethodFailure{E_OUTOFMEMORY};
  const size_t size = std::min<size_t>(array->rgsabound[0].cElements, written.size());
  if (size) std::memcpy(lock.data(), written.data(), size);
}

// The state of one replayed board: its calls, where the rounds stand and
// what was written, shared by every object and client thread answering from
// it. The calls never change once loaded; the rest is under the lock.
class Replay {
 public:
  Replay(recording::RecordedCalls calls, ReplayOptions options)
      : calls_(std::move(calls)), options_(std::move(options)) {
    for (const RecordedCall& call : calls_.once) note(call);
    for (size_t i = 0; i < calls_.samples.size(); ++i) {
      for (const RecordedCall& call : calls_.samples[i]) note(call, i);
    }
    for (auto& [key, once] : once_) {
      if (sampled_.count(key)) once.replies.clear();  // The samples answer it.
    }
    for (auto& [key, sampled] : sampled_) sampled.bySample.resize(calls_.samples.size());
  }

  // Methods in the order the recording first answers them.
  const std::vector<std::string>& answeredMethods() const { return answeredMethods_; }
  // Methods the recording tried only to look up, with the lookup's HRESULT.
  std::map<std::string, HRESULT> refusedMethods() const {
    std::map<std::string, HRESULT> refused;
    for (const auto& [method, hr] : lookups_) {
      if (!answered_.count(method)) refused[method] = hr;
    }
    return refused;
  }

  void answer(MethodCall& call) {
    std::vector<const VARIANT*> arguments;
    for (UINT slot = 1; slot <= call.argumentCount(); ++slot)
      arguments.push_back(&call.argument(slot));
    const std::string key = recording::CallKey(call.method(), arguments);
    const RecordedCall* reply = nullptr;
    Bytes written;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reply = pick(key);
      const auto block = written_.find(call.method());
      if (block != written_.end()) written = block->second;
    }
    if (!reply) throw notRecorded(call, arguments);
    if (!reply->unreplayable.empty()) {
      throw MethodFailure::Exception(
          E_FAIL, kReplaySource,
          Wide(Described(call, arguments) + " cannot be replayed: " + reply->unreplayable));
    }
    if (options_.timing && reply->durationUs) wait(reply->durationUs);

    const MethodShape* shape = provider::ShapeOfMethod(call.method().c_str());
    const UINT replySlot = shape ? SlotOf(*shape, Slot::Reply) : 0;
    for (UINT slot = 1; slot <= reply->after.size(); ++slot) {
      const std::optional<win::UniqueVariant>& after = reply->after[slot - 1];
      if (!after) continue;
      VARIANT& argument = call.argument(slot);
      StoreThrough(argument, after->get());
      if (slot == replySlot && argument.vt == (VT_BYREF | VT_VARIANT))
        LayOver(*argument.pvarVal, written);
    }
    if (reply->step == CallStep::Invoke) throw failureOf(*reply);
    call.returnCopy(reply->result.get());
  }

  // A change: a block it sends is what its read answers from now on.
  void change(MethodCall& call, const MethodShape& shape) {
    if (const MethodShape* read = BlockReadOf(shape)) {
      Bytes block = call.bytes(SlotOf(shape, Slot::Bytes));
      // A count that goes with the records: as many whole records as it says,
      // when the recording tells how long a record is.
      const bool counted = shape.slotCount >= 2 && shape.slots[1] == Slot::I4;
      const int32_t count = counted ? call.int32(2) : 0;
      std::lock_guard<std::mutex> lock(mutex_);
      if (counted) {
        if (count <= 0) return call.returnInt32(kAccepted);
        const auto size = recordSizes_.find(read->method);
        if (size != recordSizes_.end()) {
          block.resize(
              std::min<uint64_t>(block.size(), static_cast<uint64_t>(count) * size->second));
        }
      }
      // Laid over what was written before, from the block's start.
      Bytes& blocks = written_[read->method];
      if (blocks.size() < block.size()) blocks.resize(block.size());
      std::copy(block.begin(), block.end(), blocks.begin());
    }
    call.returnInt32(kAccepted);
  }

 private:
  struct Once {
    std::vector<const RecordedCall*> replies;
    size_t next = 0;
  };
  struct Sampled {
    std::vector<std::vector<const RecordedCall*>> bySample;
  };

  void note(const RecordedCall& call, std::optional<size_t> sample = std::nullopt) {
    if (call.step == CallStep::Lookup) {
      lookups_.emplace(call.method, call.hr);
      return;
    }
    if (call.step == CallStep::Object) return;  // It never reached the provider.
    if (answered_.insert(call.method).second) answeredMethods_.push_back(call.method);
    ++callsOf_[call.method];
    if (sample) {
      Sampled& sampled = sampled_[call.key];
      sampled.bySample.resize(calls_.samples.size());
      sampled.bySample[*sample].push_back(&call);
    } else {
      once_[call.key].replies.push_back(&call);
    }
    noteRecordSize(call);
  }

  // How long a record of a block read is: its reply's bytes over the count
  // it left, the first time the two divide.
  void noteRecordSize(const RecordedCall& call) {
    const MethodShape* shape = provider::ShapeOfMethod(call.method.c_str());
    if (!shape || call.step != CallStep::Answered || recordSizes_.count(call.method)) return;
    const UINT replySlot = SlotOf(*shape, Slot::Reply);
    const UINT countSlot = SlotOf(*shape, Slot::RefI4);
    if (!replySlot || !countSlot || call.after.size() < std::max(replySlot, countSlot)) return;
    const auto& reply = call.after[replySlot - 1];
    const auto& count = call.after[countSlot - 1];
    if (!reply || !count || count->get().vt != VT_I4 || count->get().lVal <= 0) return;
    const SAFEARRAY* array = ByteArrayOf(reply->get());
    const uint64_t bytes = array ? array->rgsabound[0].cElements : 0;
    const uint64_t records = static_cast<uint64_t>(count->get().lVal);
    if (bytes && bytes % records == 0) recordSizes_[call.method] = bytes / records;
  }

  // The reply for the call of `key`, as the rounds stand; null for a call the
  // recording does not hold. Under the lock.
  const RecordedCall* pick(const std::string& key) {
    if (const auto sampled = sampled_.find(key); sampled != sampled_.end()) {
      return pickSampled(key, sampled->second);
    }
    const auto once = once_.find(key);
    if (once == once_.end() || once->second.replies.empty()) return nullptr;
    Once& calls = once->second;
    const RecordedCall* reply = calls.replies[std::min(calls.next, calls.replies.size() - 1)];
    if (calls.next < calls.replies.size()) ++calls.next;
    return reply;
  }

  const RecordedCall* pickSampled(const std::string& key, const Sampled& sampled) {
    const auto& here = sampled.bySample[current_];
    if (!here.empty()) {
      size_t& used = usedInRound_[key];
      if (used < here.size()) return here[used++];
      // The current sample has answered this call as often as it holds it:
      // the next round begins, with the next sample (the last one held).
      if (current_ + 1 < calls_.samples.size()) ++current_;
      usedInRound_.clear();
      const auto& next = sampled.bySample[current_];
      if (!next.empty()) {
        usedInRound_[key] = 1;
        return next.front();
      }
    }
    // The current sample lacks the call: the latest sample before it that
    // holds it, else the first that does.
    for (size_t i = current_ + 1; i-- > 0;) {
      if (!sampled.bySample[i].empty()) return sampled.bySample[i].back();
    }
    for (const auto& calls : sampled.bySample) {
      if (!calls.empty()) return calls.front();
    }
    return nullptr;
  }

  static std::string Described(const MethodCall& call,
                               const std::vector<const VARIANT*>& arguments) {
    std::string text = call.method() + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
      text += (i ? "; " : "") + recording::ArgumentText(*arguments[i]);
    return text + ")";
  }

  MethodFailure notRecorded(const MethodCall& call,
                            const std::vector<const VARIANT*>& arguments) const {
    const auto recorded = callsOf_.find(call.method());
    if (recorded == callsOf_.end()) return MethodFailure{DISP_E_MEMBERNOTFOUND};
    const size_t others = recorded->second;
    return MethodFailure::Exception(
        E_INVALIDARG, kReplaySource,
        Wide(Described(call, arguments) + " is not in the recording, which holds " +
             std::to_string(others) + (others == 1 ? " call" : " calls") + " of " + call.method() +
             " with other arguments"));
  }

  static MethodFailure failureOf(const RecordedCall& reply) {
    MethodFailure failure{reply.hr};
    if (const auto& exception = reply.exception) {
      failure.source = exception->source.value_or(L"");
      failure.description = exception->description.value_or(L"");
      failure.helpFile = exception->helpFile.value_or(L"");
      failure.helpContext = exception->helpContext;
      failure.code = exception->code;
      failure.scode = exception->scode;
    }
    failure.argumentError = reply.argumentError;
    return failure;
  }

  void wait(uint32_t microseconds) const {
    if (options_.wait) return options_.wait(microseconds);
    ::Sleep((microseconds + 500) / 1000);
  }

  const recording::RecordedCalls calls_;
  const ReplayOptions options_;
  std::map<std::string, Once> once_;
  std::map<std::string, Sampled> sampled_;
  std::set<std::string> answered_;
  std::vector<std::string> answeredMethods_;
  std::map<std::string, size_t> callsOf_;
  std::map<std::string, HRESULT> lookups_;
  std::map<std::string, uint64_t> recordSizes_;

  std::mutex mutex_;
  size_t current_ = 0;
  std::map<std::string, size_t> usedInRound_;
  // Every block written, each over the ones before, by the read that answers it.
  std::map<std::string, Bytes> written_;
};

// Refuses a recording that holds a write: its calls are the board's answers
// to reads only.
void RefuseWrites(const recording::RecordedCalls& calls) {
  auto refuse = [](const RecordedCall& call) {
    const MethodShape* shape = provider::ShapeOfMethod(call.method.c_str());
    if (shape && shape->access == Access::Change) {
      throw FormatError(call.where + " (" + call.method + "): " + call.method +
                        " changes the board, and a recording holds reads only");
    }
  };
  for (const RecordedCall& call : calls.once) refuse(call);
  for (const auto& sample : calls.samples) {
    for (const RecordedCall& call : sample) refuse(call);
  }
}

// Why a recording with no answered call is so, from its outcome.
std::string NothingToReplay(const recording::Json& recording) {
  std::string why =
      "nothing to replay: the recording holds no call that the service provider answered";
  const auto outcome = recording.find("outcome");
  if (outcome != recording.end() && outcome->is_object()) {
    const auto stopped = outcome->find("stoppedAt");
    if (stopped != outcome->end() && stopped->is_object()) {
      const auto text = stopped->find("text");
      if (text != stopped->end() && text->is_string()) why += " (" + text->get<std::string>() + ")";
    }
  }
  return why;
}

}  // namespace

std::shared_ptr<const MethodTable> ReplayedBoard(const recording::Json& recording,
                                                 const ReplayOptions& options) {
  recording::RecordedCalls calls = recording::DecodeCalls(recording);
  RefuseWrites(calls);
  auto replay = std::make_shared<Replay>(std::move(calls), options);
  if (replay->answeredMethods().empty()) throw FormatError(NothingToReplay(recording));

  auto table = std::make_shared<MethodTable>();
  std::set<std::string> named;
  for (const std::string& method : replay->answeredMethods()) {
    table->add(method, MethodTable::kAnyArgumentCount,
               [replay](MethodCall& call) { replay->answer(call); });
    named.insert(method);
  }
  const std::map<std::string, HRESULT> refused = replay->refusedMethods();
  for (const auto& [method, hr] : refused) {
    table->refuse(method, hr);
    named.insert(method);
  }
  // Every other method of the service: the changes as a replay answers them,
  // the reads as methods the recording does not hold.
  for (const MethodShape& shape : provider::kMethodShapes) {
    if (shape.access == Access::None || named.count(shape.method)) continue;
    if (shape.access == Access::Change) {
      const MethodShape* row = &shape;
      table->add(shape.method, static_cast<UINT>(shape.slotCount),
                 [replay, row](MethodCall& call) { replay->change(call, *row); });
    } else {
      table->add(shape.method, MethodTable::kAnyArgumentCount,
                 [](MethodCall&) { throw MethodFailure{DISP_E_MEMBERNOTFOUND}; });
    }
  }
  return table;
}

std::shared_ptr<const MethodTable> ReplayedBoardOf(const std::string& path,
                                                   const ReplayOptions& options) {
  return ReplayedBoard(recording::ReadRecording(path), options);
}

}  // namespace sim
