// Every input that once broke the readers (../shared/data/fuzz-findings and
// the hand-made ../shared/data/hostile-inputs), run with the command that
// broke it: each must end with a message or a correct result, in bounded
// memory. Under the sanitizer build this is also the proof that none of them
// reaches undefined behaviour.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/cli/cli_run.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

struct Case {
  std::string file;
  std::vector<std::string> args;  // FILE stands for the file
  int status;
  std::string said;  // part of standard error; empty: nothing may be said
};

// Runs each case on its file in `dir` (a file.gz is unpacked into `unpacked`
// first) and checks that every file of `dir` but `ignored` has a case.
void Replay(const std::filesystem::path& dir, const std::vector<Case>& cases, long limitKb,
            std::set<std::string> ignored, const testing::TempDir& unpacked) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ignored.insert(c.file);
    std::string path = (dir / c.file).string();
    if (path.ends_with(".gz")) {
      gzFile in = gzopen(path.c_str(), "rb");
      ASSERT_TRUE(in);
      std::string text;
      char buf[65536];
      for (int n; (n = gzread(in, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
      gzclose(in);
      path = unpacked.File(c.file.substr(0, c.file.size() - 3));
      testing::WriteFile(path, text);
    }
    std::vector<std::string> args = c.args;
    for (auto& a : args)
      if (a == "FILE") a = path;
    const testing::CliRun r = testing::RunCliMeasured(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.said.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_LT(r.peakKb, limitKb) << "peak memory";
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(ignored.count(entry.path().filename().string())) << entry.path() << " is not replayed here";
}

TEST(FuzzFindings, EachGivesAMessageOrACorrectResultInBoundedMemory) {
  const auto found = testing::FuzzFindingsDir();
  if (!found) GTEST_SKIP() << "fuzz findings not found (set VORTALIS_FUZZ_FINDINGS)";
  const std::filesystem::path& dir = *found;
  testing::ScopedUserFolder user;  // the commands' logs go there
  testing::TempDir out;
  const std::string csv = out.File("out.csv"), fcs = out.File("out.fcs");
  const std::string twoParams = (dir / "data_2params_10000events.fcs").string();
  const std::vector<Case> cases = {
      {"ubsan_checkdata_tot_int64max.fcs",
       {"export", "FILE", "-o", csv},
       0,
       "Bad FCS File: $TOT is 9223372036854775807 but DATA (bytes "},
      {"ubsan_checkdata_begindata_int64max_ds1_hdr0.fcs",
       {"export", "FILE", "--dataset", "1", "-o", csv},
       2,
       "data set 1 at byte 1172: $BEGINDATA is out of range"},
      {"ubsan_datalen_enddata_int64max_hdr0.fcs", {"export", "FILE", "-o", csv}, 2, "$ENDDATA is out of range"},
      {"ubsan_decode_pnr_int64max_mask.fcs", {"export", "FILE", "-o", csv}, 0, ""},
      {"ubsan_decode_byteord_int32max.fcs",
       {"export", "FILE", "-o", csv},
       2,
       "$BYTEORD '2147483647,1,2,3' names byte 2147483647"},
      {"ubsan_decode_byteord2_int32max.fcs",
       {"export", "FILE", "-o", csv},
       2,
       "$BYTEORD '2147483647,1' names byte 2147483647"},
      // The ANALYSIS segment only costs the spillover (which the log notes).
      {"ubsan_readspillover_partec_analysis_int64max.fcs", {"export", "FILE", "-o", csv}, 0, ""},
      {"ubsan_segmentbounds_enddata_int64max_ds1.fcs", {"export", "FILE", "--dataset", "1", "-o", csv}, 0, ""},
      {"ubsan_fcstream_nextdata_int64max_ds1.fcs",
       {"info", "FILE"},
       0,
       "$NEXTDATA 9223372036854775807 of data set 1 points beyond the file end"},
      {"ok_two_datasets_base.fcs", {"export", "FILE", "--dataset", "1", "-o", csv}, 0, ""},
      {"data_2params_10000events.fcs", {"export", "FILE", "-o", csv}, 0, ""},
      // 100,000 channels named, and not one value in the ten lines below.
      {"mem_convert_txt_100000_channels.txt",
       {"convert", "FILE", "-o", fcs},
       2,
       "line 20 names 100001 channels, but the lines up to 21 are far shorter"},
      {"mem_gate_zigzag_polygon_6000_vertices.vtp", {"gate", "FILE", twoParams}, 0, ""},
      {"mem_gate_zigzag_polygon_4000_vertices.vtp", {"gate", "FILE", twoParams}, 0, ""},
      {"mem_gate_subchannel_20000_duplicate_channels.vtp", {"gate", "FILE", twoParams}, 0, ""},
      {"mem_txt_plain_header_20000_channels_10000_short_lines.txt",
       {"info", "FILE"},
       2,
       "line 20 names 20001 channels, but the lines up to "},
      {"silent_tot_beyond_enddata_reads_next_dataset_as_events.fcs",
       {"export", "FILE", "-o", csv},
       0,
       "Bad FCS File: $TOT is 15 but DATA (bytes 672-791) holds 10 events"},
      {"silent_broken_delimiter_loses_TOT_634_of_725.fcs",
       {"export", "FILE", "-o", csv},
       2,
       "keyword $PAR stands where a value belongs (byte 888 of the TEXT segment): a delimiter is damaged"},
      {"garbage_txt_nan_inf_cells.txt",
       {"export", "FILE", "--txt-names", "--txt-start", "1", "-o", csv},
       0,
       "values are NaN or infinite and read as 0"},
  };
  Replay(dir, cases, 100 * 1024, {"README.md"}, out);
}

// The update server script is run by the update check's own tests.
TEST(HostileInputs, EachGivesAMessageOrACorrectResultInBoundedMemory) {
  const auto found = testing::HostileInputsDir();
  if (!found) GTEST_SKIP() << "hostile inputs not found (set VORTALIS_HOSTILE_INPUTS)";
  const std::filesystem::path& dir = *found;
  const auto fixtures = testing::FixturesDir();
  if (!fixtures) GTEST_SKIP() << "FCS fixtures not found (set VORTALIS_FIXTURES)";
  const std::string d1 = (*fixtures / "flowio" / "data1.fcs").string();
  testing::ScopedUserFolder user;
  testing::TempDir out;
  const std::string csv = out.File("out.csv"), xml = out.File("out.xml");
  const std::vector<Case> cases = {
      {"chain_bool_forward_10000.xml.gz", {"gatingml", "FILE", d1}, 0, ""},
      {"dup_ids_different_gates.xml",
       {"gatingml", "FILE", d1},
       2,
       "dup_ids_different_gates.xml, line 4: the id \"A\" is used already on line 3"},
      {"prog_8000scans.jpg", {"info", "FILE"}, 2, "8000 scans"},
      {"fcs_tot_1000_ctrlbyte_data_holds_10000.fcs",
       {"export", "FILE", "-o", csv},
       0,
       "Bad FCS File: $TOT is 1000 but DATA (bytes 500-80499) holds 10000 events; the events after the first 1000 "
       "are not read"},
      {"bmp_trunc_half.bmp", {"export", "FILE", "-o", csv}, 2, "cut short"},
      {"png16_gray_4x1.png", {"export", "FILE", "-o", csv}, 0, ""},
      {"bmp_neg_height_8x-4.bmp", {"info", "FILE"}, 0, ""},
      {"tif_126bytes_oom.tif", {"info", "FILE"}, 2, "28673 samples per pixel"},
      {"png_bomb_1bit_5000x5000_padded.png", {"info", "FILE"}, 2, "5000 x 5000 pixels"},
      {"three_gates_cut_in_third.vtp",
       {"gatingml", "--export", "FILE", "-o", xml},
       0,
       "three_gates_cut_in_third.vtp: damaged record after 2 gates"},
  };
  Replay(dir, cases, 200 * 1024, {"README.md", "hostile_update_server.py"}, out);
}

}  // namespace
}  // namespace vortalis
