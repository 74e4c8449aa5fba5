// Protocol files: read, then replayed on a small sample (a protocol may ask
// for any polygon, any channel list and any depth).
#include "core/data/data.h"
#include "core/data/protocol.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  const std::string path = fuzz::WriteInput(data, size, "input.vtp");
  const auto protocol = ReadProtocolFile(path);
  if (!protocol) return 0;
  auto sample = TData::Create("sample", 2000, 2);
  for (int e = 0; e < 2000; ++e) {
    sample->Set(e, 0, e % 101);
    sample->Set(e, 1, e % 53 * 2.5);
  }
  TDataList list;
  list.Add(sample);
  ApplyProtocol(*protocol, sample, list);
  return 0;
}
