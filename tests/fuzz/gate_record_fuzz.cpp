// The stream record of a gate (with its filter), and the gate applied to a
// small sample: a record may ask for any polygon and any channel list.
#include "core/base/binary_stream.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  static const std::shared_ptr<TData> sample = [] {
    auto d = TData::Create("sample", 500, 2);
    for (int e = 0; e < 500; ++e) {
      d->Set(e, 0, e % 37 - 10);
      d->Set(e, 1, e % 23 * 1.5);
    }
    return d;
  }();
  try {
    TBinaryReader r({data, size});
    const auto gate = TGate::LoadFromStream(r);
    TDataList list;
    if (const auto child = Gated(sample, *gate, list)) {
      if (child->Getevents() > sample->Getevents() && gate->kind != TGateType::gtSubset) __builtin_trap();
    }
  } catch (const EStreamReadError&) {
  }
  return 0;
}
