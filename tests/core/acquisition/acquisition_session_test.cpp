// The acquisition windows' rules below the screen: configuration from the
// controls, the save with one parameter per chosen channel, device plug
// events.
#include "core/acquisition/acquisition_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/acquisition/device_watch.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/fcs/fcs_reader.h"
#include "support/iqsp_support.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::AcquisitionTable;

TEST(AcquisitionSettings, ControlsToTableAndBack) {
  struct Case {
    TRunSettings s;
    TAcquisitionKind kind;
    std::uint32_t period, integ;
    std::uint16_t width;
  };
  const auto K = TAcquisitionKind::ZavudIda, M = TAcquisitionKind::Mif;
  const Case cases[] = {
      {{false, "1000", "15", "uS", true, false}, K, 100000, 1500, 1},
      {{true, "1000", "50", "nS", false, false}, K, 100000, 5, 0},
      {{false, "1000", "1.5", "mS", false, false}, K, 100000, 150000, 1},
      // MIF: empty edits write 100000 ticks and 15 units; BoxCar only with Edge.
      {{false, "", "", "uS", false, true}, M, 100000, 1500, 1},
      {{false, "2000", "3", "uS", false, false}, M, 50000, 300, 0},
      {{true, "2000", "3", "uS", false, true}, M, 50000, 300, 0},
  };
  for (const Case& c : cases) {
    TiQSPConfigTable t = AcquisitionTable();
    t[iqsp_word::kWriteZero] = 9;
    t[iqsp_word::kTimeStamp] = 0;
    ApplyRunSettings(t, c.s, c.kind);
    EXPECT_EQ(t[iqsp_word::kWriteZero], 0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ConfigDWord(t, iqsp_word::kTriggerPeriods + 2 * i), c.period);
    EXPECT_EQ(ConfigDWord(t, iqsp_word::kIntegrationTime), c.integ) << c.s.integTime << c.s.unit;
    EXPECT_EQ(t[iqsp_word::kEventWidth], c.width);
    EXPECT_EQ(t[iqsp_word::kWidthCompanion], c.width);
    EXPECT_EQ(t[iqsp_word::kTriggerMode], c.s.internalTrigger ? 1 : 0);
    EXPECT_EQ(t[iqsp_word::kBackground], c.s.background ? 4 : 0);
    // ZavudIda always turns time stamps on; MIF leaves the word alone.
    EXPECT_EQ(t[iqsp_word::kTimeStamp], c.kind == K ? 1 : 0);
    const TRunSettings shown = ShowConfiguration(t, c.s.unit);
    EXPECT_EQ(shown.internalTrigger, c.s.internalTrigger);
    EXPECT_EQ(shown.rateHz, c.s.rateHz.empty() ? "1000" : c.s.rateHz);
    EXPECT_EQ(shown.background, c.s.background);
  }
  // ZavudIda refuses text that is no number before anything is sent.
  TiQSPConfigTable t = AcquisitionTable();
  const TiQSPConfigTable before = t;
  EXPECT_THROW(ApplyRunSettings(t, {false, "fast", "15", "uS", false, false}, TAcquisitionKind::ZavudIda),
               std::invalid_argument);
  EXPECT_EQ(t, before);
}

TEST(AcquisitionSave, ChosenChannelsWithAPacketLimit) {
  // 1000 packets of which 10 are not events, saved with a limit of 100
  // packets: the events among those 100.
  TiQSPSimulator box;
  testing::StartSimulatedStream(box, AcquisitionTable());
  const TiQSPDecoder decoder = TiQSPDecoder::FromConfig(AcquisitionTable(), true);
  std::vector<std::uint8_t> packet(static_cast<std::size_t>(decoder.PacketLength()));
  std::string bytes;
  int eventsInFirst100 = 0;
  for (std::uint64_t n = 0; n < 1000; ++n) {
    box.GeneratedPacket(n, packet);
    if (n % 100 == 7) packet[1] = 0x20;  // header 0x20xx: no event
    if (n < 100 && TiQSPDecoder::IsRealEvent(static_cast<std::uint16_t>(packet[0] | packet[1] << 8)))
      ++eventsInFirst100;
    bytes.append(packet.begin(), packet.end());
  }
  testing::TempDir dir;
  const std::string log = dir.File("Buffer.log"), fcs = dir.File("run.FCS");
  testing::WriteFile(log, bytes);
  const std::vector<bool> mask{true, true, false, false, false, false, true};  // 32, 33, 38
  const std::vector<std::string> names{"FS", "SS", "", "", "", "", "FL1"};

  ASSERT_EQ(SaveChannels(decoder, log, fcs, mask, names, 100), eventsInFirst100);
  EXPECT_EQ(eventsInFirst100, 99);
  TFCStream stream(fcs);
  const TDataSet& d = *stream.dataset.at(0);
  ASSERT_EQ(d.GetEventCount(), 99);
  ASSERT_EQ(d.ParCount(), 3);
  EXPECT_EQ(d.Text.GetValue("$P3N"), "FL1");
  EXPECT_EQ(d.Text.GetValue("$P1R"), "2240");
  EXPECT_EQ(d.Text.GetValue("$DATATYPE"), "F");
  std::vector<double> all(40), chosen;
  std::uint16_t header = 0;
  box.GeneratedPacket(0, packet);
  decoder.Convert(packet, all, header, mask, chosen);
  for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(d.data.Get(0, p), static_cast<float>(chosen[p]));

  EXPECT_EQ(SaveChannels(decoder, log, fcs, mask, names, 0), 990);
  EXPECT_THROW(SaveChannels(decoder, dir.File("missing.log"), fcs, mask, names, 0), std::runtime_error);
}

TEST(DeviceWatcher, PollingSeesUnplugAndPlug) {
  auto box = std::make_shared<TiQSPSimulator>();
  std::atomic<int> changes{0};
  TDeviceWatcher watcher(EnumerateBoxes(box), [&] { ++changes; }, false, std::chrono::milliseconds(5));
  EXPECT_FALSE(watcher.UsesUdev());
  const auto waitFor = [&](int n) {
    for (int i = 0; i < 400 && changes < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return changes.load();
  };
  box->Unplug();
  EXPECT_EQ(waitFor(1), 1);
  box->Replug();
  EXPECT_EQ(waitFor(2), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(changes, 2);  // nothing changed meanwhile
}

}  // namespace
}  // namespace vortalis
