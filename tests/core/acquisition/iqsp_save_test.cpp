// A recorded run of raw packets saved as FCS 3.2: the float layout and the
// ZavudIda-compatible integer layout, read back with the FCS reader.
#include "core/acquisition/iqsp_save.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/acquisition/iqsp_simulator.h"
#include "core/base/number_text.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_text.h"
#include "support/iqsp_support.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::AcquisitionTable;

constexpr std::size_t kPacketBytes = 106;

TEST(IqspSave, CompatibleChannels) {
  struct Case {
    double v, full;
    bool logarithmic;
    int channel;
  };
  const Case cases[] = {
      {2240, 2240, true, 1023},
      {0, 2240, true, 0},
      {-5, 2240, true, 0},
      {5000, 2240, true, 1023},
      {9 * 2240 / 9999.0, 2240, true, 256},  // one decade of four
      {50, 100, false, 512},                 // 511.5 rounds half to even
      {100, 100, false, 1023},
      {-1, 100, false, 0},
      {30, 0, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZavudIdaChannel(c.v, c.full, 10, c.logarithmic), c.channel) << c.v << " of " << c.full;
}

TEST(IqspSave, ParameterNames) {
  EXPECT_EQ(SavedParameterName(0, false), "FS");
  EXPECT_EQ(SavedParameterName(5, false), "FL4");
  EXPECT_EQ(SavedParameterName(7, false), "BW");
  EXPECT_EQ(SavedParameterName(9, false), "ch9");
  EXPECT_EQ(SavedParameterName(0, true), "FS Log");
  EXPECT_EQ(SavedParameterName(6, true), "Time");
}

class IqspSaveRun : public ::testing::Test {
 protected:
  // Ten events of the simulated box in a packet file, the fourth turned into
  // a packet that is not an event, and a tail shorter than a packet.
  void SetUp() override {
    testing::StartSimulatedStream(box, AcquisitionTable());
    std::string bytes;
    std::vector<std::uint8_t> packet(kPacketBytes);
    for (std::uint64_t e = 0; e < 10; ++e) {
      box.GeneratedPacket(e, packet);
      if (e == 3)
        packet[1] = 0xA0;  // header 0xA0xx
      else
        events.push_back(packet);
      bytes.append(packet.begin(), packet.end());
    }
    bytes.append(5, '\x81');
    testing::WriteFile(log, bytes);
  }

  // The float values of event `e` of the file, parameters 32 ... 39.
  std::vector<float> Saved(std::size_t e) {
    std::vector<float> all(40);
    std::uint16_t header = 0;
    decoder.Convert(events[e], all, header);
    return {all.begin() + 32, all.end()};
  }

  TiQSPSimulator box;
  TiQSPDecoder decoder = TiQSPDecoder::FromConfig(AcquisitionTable(), true);
  std::vector<std::vector<std::uint8_t>> events;
  testing::TempDir dir;
  std::string log = dir.File("Buffer.log"), fcs = dir.File("run.fcs");
};

TEST_F(IqspSaveRun, FloatLayout) {
  ASSERT_EQ(SaveData(decoder, log, fcs, 0), 9);
  TFCStream stream(fcs);
  const TDataSet& d = *stream.dataset.at(0);
  EXPECT_EQ(d.versionText, "3.2");
  EXPECT_EQ(d.Text.GetValue("$DATATYPE"), "F");
  ASSERT_EQ(d.ParCount(), 8);
  ASSERT_EQ(d.GetEventCount(), 9);
  const char* names[] = {"FS", "SS", "FL1", "FL2", "FL3", "FL4", "Time", "BW"};
  for (int p = 0; p < 8; ++p) {
    const std::string n = std::to_string(p + 1);
    EXPECT_EQ(d.Text.GetValue("$P" + n + "N"), names[p]);
    EXPECT_EQ(d.Text.GetValue("$P" + n + "R"), "2240");
    EXPECT_EQ(d.Text.GetValue("$P" + n + "B"), "32");
    EXPECT_EQ(d.Text.GetValue("$P" + n + "E"), "0,0");
  }
  for (std::size_t e = 0; e < 9; ++e) {
    const std::vector<float> want = Saved(e);
    for (std::size_t p = 0; p < 8; ++p) EXPECT_EQ(d.data.Get(e, p), want[p]) << e << "," << p;
  }

  // An event limit below the count writes that many; above it, all.
  EXPECT_EQ(SaveData(decoder, log, fcs, 4), 4);
  EXPECT_EQ(TFCStream(fcs).dataset.at(0)->GetEventCount(), 4);
  EXPECT_EQ(SaveData(decoder, log, fcs, 100), 9);
}

TEST_F(IqspSaveRun, CompatibleIntegerLayout) {
  ASSERT_EQ(SaveDataInt(decoder, log, fcs, 0, 0.0), 9);
  // The reader turns logarithmic channels into linear values, so the file's
  // own TEXT and integers are read here.
  const std::string file = testing::ReadFile(fcs);
  ASSERT_GT(file.size(), 58u);
  const auto offset = [&](std::size_t at) { return static_cast<std::size_t>(std::stoll(file.substr(at, 8))); };
  const TText text = TText::Parse(file.substr(256, offset(18) - 256 + 1));
  const std::size_t data = offset(26);
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[at]) | static_cast<std::uint8_t>(file[at + 1])
                                                                                << 8);
  };
  constexpr std::size_t kEventBytes = 6 * 2 + 4 + 2;
  ASSERT_EQ(offset(34) - data + 1, 9 * kEventBytes);
  EXPECT_EQ(text.GetValue("$DATATYPE"), "I");
  EXPECT_EQ(text.GetValue("$PAR"), "8");
  EXPECT_EQ(text.GetValue("$TOT"), "9");
  struct Keys {
    const char *name, *bits, *range, *amplifier;
  };
  const Keys keys[] = {{"FS Log", "16", "1024", "4.0,0.01"},  {"SS Log", "16", "1024", "4.0,0.01"},
                       {"FL1 Log", "16", "1024", "4.0,0.01"}, {"FL2 Log", "16", "1024", "4.0,0.01"},
                       {"FL3 Log", "16", "1024", "4.0,0.01"}, {"FL4 Log", "16", "1024", "4.0,0.01"},
                       {"Time", "32", "2147483647", "0,0"},   {"BW", "16", "1024", "0,0"}};
  for (int p = 0; p < 8; ++p) {
    const std::string n = "$P" + std::to_string(p + 1);
    EXPECT_EQ(text.GetValue(n + "N"), keys[p].name);
    EXPECT_EQ(text.GetValue(n + "B"), keys[p].bits);
    EXPECT_EQ(text.GetValue(n + "R"), keys[p].range);
    EXPECT_EQ(text.GetValue(n + "E"), keys[p].amplifier);
  }
  const float t0 = Saved(0)[6];
  bool timeMoved = false;
  for (std::size_t e = 0; e < 9; ++e) {
    const std::vector<float> v = Saved(e);
    const std::size_t at = data + e * kEventBytes;
    for (std::size_t p = 0; p < 6; ++p)
      EXPECT_EQ(word(at + 2 * p), ZavudIdaChannel(v[p], 2240, 10, true)) << e << "," << p;
    // A resolution that is not positive counts as 0.1 s.
    const long long time = word(at + 12) | static_cast<long long>(word(at + 14)) << 16;
    EXPECT_EQ(time, RoundHalfEven((static_cast<double>(v[6]) - t0) / 0.1)) << e;
    timeMoved = timeMoved || time > 0;  // the first event's time is 0
    EXPECT_EQ(word(at + 16), ZavudIdaChannel(v[7], 100, 10, false)) << e;
  }
  // The ten events span 0.2 ms at the box's 50 kHz: all in the first 0.1 s.
  EXPECT_FALSE(timeMoved);
  ASSERT_EQ(SaveDataInt(decoder, log, fcs, 0, 0.00002), 9);
  const std::string fine = testing::ReadFile(fcs);
  EXPECT_GT(static_cast<std::uint8_t>(fine[data + 8 * kEventBytes + 12]), 0);
}

TEST_F(IqspSaveRun, AnUnreadableRecordingIsReported) {
  EXPECT_THROW(SaveData(decoder, dir.File("missing.log"), fcs, 0), std::runtime_error);
  const TiQSPDecoder small(8, 0, 0, 0, 0, 1, 1, 10, true);  // 10 parameters, none after 32
  EXPECT_THROW(SaveData(small, log, fcs, 0), std::runtime_error);
}

}  // namespace
}  // namespace vortalis
