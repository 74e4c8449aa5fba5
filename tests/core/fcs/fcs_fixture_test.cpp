// The reader against files from real instruments, compared with what an
// independent reader found in them (expected.json: stored values as in the
// file, before $PnE, masks and $TIMESTEP, which are applied here).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/fcs/fcs_reader.h"
#include "core/shell/syslog.h"
#include "mini_json.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::JsonParser;
using testing::JsonValue;

class FcsFixtures : public ::testing::Test {
 protected:
  void SetUp() override { Syslog().SetLogFolder(fUser.Dir().File("log")); }
  void TearDown() override { Syslog().SetLogFolder(""); }
  testing::ScopedUserFolder fUser;
  testing::MessageCapture fMessages;
};

// The TEXT of a data set exactly as in the file (the reader rewrites $PnE).
TText OriginalText(const std::filesystem::path& file, const TDataSet& ds) {
  const std::string bytes = testing::ReadFile(file.string());
  const auto [start, stop] = ds.Header.bounds[0];
  return TText::Parse(std::string_view(bytes).substr(static_cast<std::size_t>(ds.Offset + start),
                                                     static_cast<std::size_t>(stop - start + 1)));
}

// Turns a value as stored in the file into what the reader keeps, and back.
struct ColumnRule {
  bool integer = false;
  std::uint64_t mask = ~std::uint64_t{0};
  double timestep = 0;  // 0: not the time parameter
  double decade = 0, factor = 1, range = 0;

  double Forward(double raw) const {
    double v = raw;
    if (integer) v = static_cast<double>(static_cast<std::uint64_t>(raw) & mask);
    if (timestep != 0) v = static_cast<double>(static_cast<float>(v)) * timestep;
    if (decade != 0) v = integer ? factor * std::pow(10.0, decade * v / range) : std::pow(10.0, v);
    return static_cast<float>(v);
  }
  double Backward(double stored) const {
    double v = stored;
    if (decade != 0) v = integer ? std::log10(v / factor) * range / decade : std::log10(v);
    if (timestep != 0) v /= timestep;
    return integer ? std::round(v) : v;
  }
};

ColumnRule RuleFor(const TDataSet& ds, const TText& original, int j) {
  ColumnRule r;
  const TPar& p = ds.Text.pars[static_cast<std::size_t>(j)];
  r.integer = ds.Text.DataType == 'I';
  if (r.integer && ds.Text.Mode == 'L') r.mask = static_cast<std::uint64_t>(p.mask);
  if (r.integer && j == ds.Text.prizmpar) r.mask &= 63;
  if (r.integer && ds.Text.TimePar == j + 1) r.timestep = ds.Text.timestep;
  const std::string e = original.GetValue("$P" + std::to_string(j + 1) + "E");
  if (!e.empty()) {
    const auto comma = e.find(',');
    r.decade = ParseDouble(e.substr(0, comma)).value_or(0);
    r.factor = comma == std::string::npos ? 1.0 : ParseDouble(e.substr(comma + 1)).value_or(0);
    if (r.factor == 0) r.factor = 1;
    r.range = static_cast<double>(p.resolution);  // every log parameter of the fixtures has one
  }
  return r;
}

bool Near(double a, double b, double rel) {
  return std::fabs(a - b) <= rel * std::max({1.0, std::fabs(a), std::fabs(b)});
}

TEST_F(FcsFixtures, EveryFileLoadsLikeTheIndependentReaderOrFailsClearly) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  const JsonValue expected = JsonParser::Parse(testing::ReadFile((dir / "expected.json").string()));
  ASSERT_GE(expected.members.size(), 30u);
  std::map<std::string, bool> loaded;
  for (const auto& [name, entry] : expected.members) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = dir / name;
    std::unique_ptr<TFCStream> read;
    try {
      read = std::make_unique<TFCStream>(file.string());
    } catch (const EFCSBadFile& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    loaded[name] = read != nullptr;
    if (entry.Find("peer_error")) {
      if (!read) continue;
      for (const auto& ds : read->dataset) {
        EXPECT_EQ(ds->data.SampleCount(), static_cast<std::size_t>(ds->GetEventCount()));
        EXPECT_EQ(ds->data.FeatureCount(), static_cast<std::size_t>(ds->ParCount()));
      }
      continue;
    }
    ASSERT_NE(read, nullptr);
    const TFCStream& f = *read;
    const auto& sets = entry["data_sets"].items;
    ASSERT_EQ(f.Count(), static_cast<int>(sets.size()));
    for (std::size_t k = 0; k < sets.size(); ++k) {
      SCOPED_TRACE("data set " + std::to_string(k));
      const JsonValue& want = sets[k];
      TDataSet& ds = *f.dataset[k];
      const TText original = OriginalText(file, ds);
      EXPECT_EQ(ds.version, static_cast<int>(std::stod(want["fcs_version"].text)));
      EXPECT_EQ(std::string(1, ds.Text.DataType), want["datatype"].text);
      EXPECT_EQ(Trim(ds.Text.GetValue("$BYTEORD")), want["byteord"].text);
      ASSERT_EQ(ds.GetEventCount(), static_cast<std::int64_t>(want["events"].number));
      ASSERT_EQ(ds.ParCount(), static_cast<int>(want["parameters"].number));
      ASSERT_EQ(ds.data.SampleCount(), static_cast<std::size_t>(ds.GetEventCount()));
      const int pars = ds.ParCount();
      // The other reader loses the name that follows empty values of old
      // files ("$P3S//$P4S//$P6N/FL1-A"); its names must still come in order.
      const auto& pnn = want["pnn"].items;
      std::size_t next = 0;
      for (int j = 0; j < pars && next < pnn.size(); ++j)
        if (ds.GetParShortName(j) == Trim(pnn[next].text)) ++next;
      EXPECT_EQ(next, pnn.size());
      if (pnn.size() == static_cast<std::size_t>(pars)) {
        for (int j = 0; j < pars; ++j) EXPECT_EQ(ds.GetParShortName(j), Trim(pnn[static_cast<std::size_t>(j)].text));
      }
      for (int j = 0; j < pars; ++j) {
        SCOPED_TRACE(ds.GetParShortName(j));
        const ColumnRule rule = RuleFor(ds, original, j);
        const auto& rows = want["first_rows"].items;
        for (std::size_t e = 0; e < rows.size(); ++e) {
          const double raw = rows[e].items[static_cast<std::size_t>(j)].number;
          EXPECT_TRUE(Near(ds.data.Get(e, static_cast<std::size_t>(j)), rule.Forward(raw), 1e-6))
              << "event " << e << ": " << ds.data.Get(e, static_cast<std::size_t>(j)) << " vs " << rule.Forward(raw);
        }
        double sum = 0;
        for (float v : ds.data.Column(static_cast<std::size_t>(j))) sum += rule.Backward(v);
        EXPECT_TRUE(Near(sum, want["column_sums"].items[static_cast<std::size_t>(j)].number, 1e-6))
            << sum << " vs " << want["column_sums"].items[static_cast<std::size_t>(j)].number;
      }
      // The display values are there for every event and parameter.
      const auto display = ds.GetDataMatrixDouble();
      EXPECT_EQ(display.size(), ds.data.SampleCount() * static_cast<std::size_t>(pars));
    }
  }
  // What the independent reader could not read, decided from the files.
  EXPECT_FALSE(loaded["fcsparser/corrupted_corrupted.fcs"]);
  EXPECT_FALSE(loaded["fcsparser/cytek-nl-2000_sample_header.fcs"]);
  EXPECT_TRUE(loaded["fcsparser/fake_large_fcs_fake_large_fcs.fcs"]);
  EXPECT_TRUE(loaded["fcsparser/Cytek_xP5_Cytek_xP5.fcs"]);
  EXPECT_TRUE(loaded["flowio/data_start_offset_discrepancy_example.fcs"]);
  EXPECT_TRUE(loaded["flowio/data_stop_offset_discrepancy_example.fcs"]);
}

TEST_F(FcsFixtures, DamagedFilesGiveTheirReason) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  const struct {
    const char* file;
    std::string reason;
  } cases[] = {
      {"fcsparser/corrupted_corrupted.fcs", "does not look like FCS file! The file begins with \"oi2\""},
      {"fcsparser/cytek-nl-2000_sample_header.fcs", "DATA starts at byte 5912 beyond the file end (3931 bytes)"},
  };
  for (const auto& c : cases) {
    try {
      TFCStream f((dir / c.file).string());
      ADD_FAILURE() << c.file << " read without complaint";
    } catch (const EFCSBadFile& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(FcsFixtures, FilesTheIndependentReaderRefused) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  // HEADER and TEXT disagree about DATA; the TEXT's segment is the one that
  // holds the events, the same as in the file without the disagreement.
  const TFCStream reference((dir / "flowio/variable_int_example.fcs").string());
  for (const char* name :
       {"flowio/data_start_offset_discrepancy_example.fcs", "flowio/data_stop_offset_discrepancy_example.fcs"}) {
    const TFCStream f((dir / name).string());
    const TDataSet& a = *f.dataset[0];
    const TDataSet& b = *reference.dataset[0];
    ASSERT_EQ(a.data.SampleCount(), b.data.SampleCount()) << name;
    ASSERT_EQ(a.data.FeatureCount(), b.data.FeatureCount()) << name;
    for (std::size_t e = 0; e < a.data.SampleCount(); ++e)
      for (std::size_t p = 0; p < a.data.FeatureCount(); ++p) EXPECT_EQ(a.data.Get(e, p), b.data.Get(e, p)) << name;
  }

  // 24-bit big-endian integers: read whole, as the rest of the file says
  // ($PnR 1024 values, time in 0.001 s steps).
  const TFCStream cytek((dir / "fcsparser/Cytek_xP5_Cytek_xP5.fcs").string());
  const TDataSet& ds = *cytek.dataset[0];
  EXPECT_EQ(ds.GetEventCount(), 23126);
  float fscMax = 0, timeMax = 0;
  double fscSum = 0;
  for (float v : ds.data.Column(1)) fscMax = std::max(fscMax, v), fscSum += v;
  for (float v : ds.data.Column(0)) timeMax = std::max(timeMax, v);
  EXPECT_LE(fscMax, 1023.0f);
  EXPECT_GT(fscSum / 23126, 10.0);  // real values, not zeros
  EXPECT_GT(timeMax, 1.0f);
  EXPECT_LT(timeMax, 30.0f);  // $P1R 30000 steps of 0.001 s

  // HEADER DATA offsets blank: $BEGINDATA/$ENDDATA hold the segment, and
  // the reader says what it found where.
  testing::MessageCapture messages;
  const std::string largePath = (dir / "fcsparser/fake_large_fcs_fake_large_fcs.fcs").string();
  const TFCStream large(largePath);
  EXPECT_EQ(messages.Messages(),
            std::vector<std::string>{largePath + ": the HEADER's DATA offsets (bytes 26 to 41) are blank; $BEGINDATA "
                                                 "2462 and $ENDDATA 512201 of the TEXT are used"});
  const TFCStream fortessa((dir / "fcsparser/Fortessa_FCS_3.0_Fortessa_PBS_Specimen_001_A1_A01.fcs").string());
  ASSERT_EQ(large.dataset[0]->GetEventCount(), 11585);
  EXPECT_EQ(large.dataset[0]->DataStart(), 2462);
  EXPECT_EQ(large.dataset[0]->data.Get(11584, 3), fortessa.dataset[0]->data.Get(11584, 3));
}

}  // namespace
}  // namespace vortalis
