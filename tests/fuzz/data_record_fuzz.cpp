// The stream record of a data object. A record that reads must also write
// and read back.
#include "core/base/binary_stream.h"
#include "core/data/data.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  try {
    TBinaryReader r({data, size});
    const auto d = TData::LoadFromStream(r);
    TBinaryWriter w;
    d->SaveToStream(w);
    TBinaryReader again(w.Bytes());
    if (TData::LoadFromStream(again)->Getevents() != d->Getevents()) __builtin_trap();
  } catch (const EStreamReadError&) {
  }
  return 0;
}
