// The hidapi transport: loading the library at run time, the "library
// missing" path, the real device path as far as it goes without a box, and
// report lengths from a report descriptor.
#include "core/acquisition/iqsp_hidapi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/acquisition/iqsp_link.h"
#include "core/acquisition/iqsp_wire.h"

namespace vortalis {
namespace {

TEST(IqspHidapi, AMissingLibraryOrFunctionGivesNoTransport) {
  EXPECT_EQ(LoadHidapiTransport("libhidapi-not-there.so.0"), nullptr);
  // A library that loads but has none of hidapi's functions.
  EXPECT_EQ(LoadHidapiTransport("libm.so.6"), nullptr);
}

TEST(IqspHidapi, TheRealPathWithoutABox) {
  const auto transport = LoadHidapiTransport();
  if (!transport) {
    EXPECT_FALSE(iQSPStartup());
    GTEST_SKIP() << kHidapiLibrary << " is not installed; the library-missing path was checked";
  }
  if (!transport->Enumerate(iqsp_wire::kVendorId, iqsp_wire::kProductId).empty())
    GTEST_SKIP() << "a real iQSP box is attached";
  EXPECT_EQ(transport->Open(iqsp_wire::kVendorId, iqsp_wire::kProductId), nullptr);

  ASSERT_TRUE(iQSPStartup());
  TiQSPErrorCell error{0};
  std::uint32_t id = 0;
  iQSPInit(200, id, error);
  EXPECT_EQ(error, iqsp_error::kInitNotDetected);
  iQSPShutdown();
}

TEST(IqspHidapi, ReportLengthsFromTheDescriptor) {
  using Bytes = std::vector<std::uint8_t>;
  // The box's reports: control replies (ID 17) and data reports (ID 2) in,
  // requests (ID 17) out, feature requests (ID 1).
  const Bytes box = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page, application
                     0x85, 0x11, 0x75, 0x08, 0x96, 0xAF, 0x0F,  // ID 17, 8 bits x 4015
                     0x09, 0x02, 0x81, 0x02,                    // input
                     0x96, 0xCF, 0x09, 0x91, 0x02,              // x 2511 output
                     0x85, 0x01, 0xB1, 0x02,                    // ID 1: feature
                     0x85, 0x02, 0x96, 0x01, 0x10, 0x81, 0x02,  // ID 2: 4097 bytes in
                     0xC0};
  const auto lengths = ReportLengthsFromDescriptor(box);
  ASSERT_TRUE(lengths);
  EXPECT_EQ(lengths->input, 4098u);  // the longest input report, plus its ID byte
  EXPECT_EQ(lengths->output, 2512u);
  EXPECT_EQ(lengths->feature, 2512u);

  // Push and pop restore the sizes; one report's items add up.
  const Bytes pushed = {0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02};
  ASSERT_TRUE(ReportLengthsFromDescriptor(pushed));
  EXPECT_EQ(ReportLengthsFromDescriptor(pushed)->input, 9u);
  // A long item is passed over.
  const Bytes longItem = {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x03, 0x91, 0x02};
  ASSERT_TRUE(ReportLengthsFromDescriptor(longItem));
  EXPECT_EQ(ReportLengthsFromDescriptor(longItem)->output, 4u);
  EXPECT_EQ(ReportLengthsFromDescriptor(longItem)->input, 0u);

  const Bytes damaged[] = {
      {},                                                      // nothing declared
      {0x75, 0x08, 0x96, 0x01},                                // an item cut short
      {0xB4},                                                  // pop without push
      {0xFE, 0x09, 0x10},                                      // a long item beyond the end
      {0x75, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},  // absurdly long
  };
  for (const Bytes& d : damaged) EXPECT_FALSE(ReportLengthsFromDescriptor(d)) << d.size();
}

}  // namespace
}  // namespace vortalis
