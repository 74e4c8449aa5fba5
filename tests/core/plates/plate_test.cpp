// Plates: well names, plate folders, plate and well records, concentration
// and well tables, the .xlsx workbook read back as a zip of sheet XML.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "core/analysis/band_list.h"
#include "core/base/binary_stream.h"
#include "core/base/histogram.h"
#include "core/data/data.h"
#include "core/fcs/fcs_writer.h"
#include "core/plates/load_plate.h"
#include "core/plates/plate_grid.h"
#include "support/data_tables.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::TempDir;

// A small FCS file: one row of values per event, channels named `names`
// (default Ch1, Ch2, ...).
void WriteFcs(const std::string& path, const std::vector<std::vector<float>>& rows, int channels,
              std::vector<std::string> names = {}) {
  TFCSWrite w(path);
  w.SetValue("$PAR", std::to_string(channels));
  // Channels without a given name get "Ch" + number, counted from 1, so two unnamed channels
  // become Ch1 and Ch2.
  for (int c = static_cast<int>(names.size()); c < channels; ++c) names.push_back("Ch" + std::to_string(c + 1));
  for (int c = 0; c < channels; ++c) w.SetFloatParameter(c + 1, names[static_cast<std::size_t>(c)], "", "1024");
  // Every row passes GetRanges before SetRanges and BeginData, because the ranges belong to the
  // header, which is written before the data.
  for (const auto& r : rows) w.GetRanges(r);
  w.SetRanges();
  w.BeginData();
  for (const auto& r : rows) w.WriteData(r);
  w.EndData(0);
}

TEST(PlateNames, WellNamesIndicesAndTheImportRule) {
  // The row picks the letter and the column is counted from 1: row 15 is P and column 23 is 24,
  // which gives "P24". Row 7 and column 11 give "H12".
  EXPECT_EQ("P24", WellName(23, 15));
  EXPECT_EQ("A1", WellName(0, 0));
  EXPECT_EQ("H12", WellName(11, 7));

  TPlateGrid plate;
  plate.SetPlateType(TPlateType::pt96);
  int c = -1, r = -1;
  // On a 96-well plate, index = row * 12 + col, so 95 = 7 * 12 + 11, which is H12. Index 96 and
  // column 12 are outside the plate.
  ASSERT_TRUE(plate.IndexToColRow(95, c, r));
  EXPECT_EQ("H12", WellName(c, r));
  EXPECT_FALSE(plate.IndexToColRow(96, c, r));
  EXPECT_EQ(-1, plate.ColRowToIndex(12, 0));
  plate.SetPlateType(TPlateType::pt384);
  // A 384-well plate has 24 columns, so (23, 15) gives 15 * 24 + 23 = 383.
  EXPECT_EQ(383, plate.ColRowToIndex(23, 15));

  struct Case {
    const char* text;
    bool ok;
    int col, row;
  };
  // A valid name is one letter from A to P, in either case, followed by a column number from 1 to
  // 24; a leading zero is allowed. Q, a missing or zero or three-digit number, a reversed order
  // and trailing text are refused.
  for (const Case& k : std::initializer_list<Case>{{"P24", true, 23, 15},
                                                   {"a1", true, 0, 0},
                                                   {"h12", true, 11, 7},
                                                   {"B07", true, 6, 1},
                                                   {"Q1", false, 0, 0},
                                                   {"A", false, 0, 0},
                                                   {"A123", false, 0, 0},
                                                   {"A0", false, 0, 0},
                                                   {"1A", false, 0, 0},
                                                   {"A1x", false, 0, 0}}) {
    int col = -1, row = -1;
    EXPECT_EQ(k.ok, ParseWellName(k.text, col, row)) << k.text;
    if (k.ok) {
      EXPECT_EQ(std::make_pair(k.col, k.row), std::make_pair(col, row)) << k.text;
    }
  }

  struct FileCase {
    const char* stem;
    bool ok;
    int row, col;
  };
  // The file rule needs "_" followed by an upper-case letter and exactly two digits from 01, and
  // text may follow. Letters past P are accepted here (Z99 gives row 25, column 98), and the
  // output order is row, column.
  for (const FileCase& k : std::initializer_list<FileCase>{{"Demo_A01", true, 0, 0},
                                                           {"Demo_P24", true, 15, 23},
                                                           {"PlateZ99_x", true, 25, 98},
                                                           {"Demo_a01", false, 0, 0},
                                                           {"DemoA01", false, 0, 0},
                                                           {"Demo_AX1", false, 0, 0},
                                                           {"Demo_A00", false, 0, 0},
                                                           {"Demo_A1", false, 0, 0}}) {
    int row = -1, col = -1;
    EXPECT_EQ(k.ok, PlateWellOfName(k.stem, row, col)) << k.stem;
    if (k.ok) {
      EXPECT_EQ(std::make_pair(k.row, k.col), std::make_pair(row, col)) << k.stem;
    }
  }
}

TEST(LoadPlate, SkipsMisnamedDamagedAndOtherWidthFilesWithOneList) {
  TempDir dir;
  // The folder's name without ".plate" becomes the object's short name, "Run 7".
  const auto folder = dir.Path() / "Run 7.plate";
  std::filesystem::create_directories(folder);
  const auto file = [&](const char* name) { return (folder / name).string(); };
  WriteFcs(file("Demo_A02.fcs"), {{10, 11}, {12, 13}}, 2);
  WriteFcs(file("Demo_A01.fcs"), {{1, 2}, {3, 4}, {5, 6}}, 2);
  WriteFcs(file("Demo_B01.fcs"), {{7, 8}}, 2);
  // This name parses to the same well, B01, as Demo_B01.fcs, and the later file in name order
  // takes the well.
  WriteFcs(file("Demo_B01_again.fcs"), {{9, 9}}, 2);              // the same well: replaces the entry
  WriteFcs(file("Demo_B03.fcs"), {{1, 2, 3}}, 3);                 // another parameter count
  WriteFcs(file("sample.fcs"), {{1, 2}}, 2);                      // no well in the name
  WriteFcs(file("._Demo_A03.fcs"), {{1, 2}}, 2);                  // resource fork: not listed
  testing::WriteFile(file("Demo_C01.fcs"), "FCS3.1 not really");  // damaged
  testing::WriteFile(file("Demo_C02.txt"), "not a plate file");

  testing::MessageCapture messages;
  const TPlateLoad plate = LoadPlate(folder.string());
  ASSERT_TRUE(plate.data);
  const TData& d = *plate.data;
  EXPECT_EQ("Run 7", d.GetShortName());
  EXPECT_EQ(2, d.GetCaseSize());
  EXPECT_EQ("Ch2", d.Desc(1).pname);
  // Name order: A01, A02, B01.
  EXPECT_EQ((std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5, 6}, {10, 11}, {12, 13}, {7, 8}, {9, 9}}),
            testing::Rows(d));
  // Wells spans only rows A to B and columns 1 to 2. X is the first row of a well's events and Y
  // their count: A1 is rows 0 to 2, A2 is rows 3 to 4, B1 is row 6 (the {9, 9} of the later file),
  // and B2 holds nothing.
  ASSERT_EQ(2u, d.Wells.size());
  ASSERT_EQ(2u, d.Wells[0].size());
  ASSERT_EQ(2u, d.Wells[1].size());
  EXPECT_EQ(0, d.Wells[0][0].X);
  EXPECT_EQ(3, d.Wells[0][0].Y);
  EXPECT_EQ(3, d.Wells[0][1].X);
  EXPECT_EQ(2, d.Wells[0][1].Y);
  EXPECT_EQ(6, d.Wells[1][0].X);
  EXPECT_EQ(1, d.Wells[1][0].Y);
  EXPECT_EQ(0, d.Wells[1][1].Y);
  EXPECT_EQ(4, d.NonEmptyWellCount);

  // Four files are left out: the replaced B01, the one without a well, the three-channel one and
  // the damaged one. The .txt file and the "._" file are not counted.
  ASSERT_EQ(4u, plate.skipped.size());
  const std::string message = plate.SkippedMessage();
  EXPECT_NE(std::string::npos, message.find("4 files were left out"));
  EXPECT_NE(std::string::npos,
            message.find("Demo_B01.fcs: replaced by Demo_B01_again.fcs, a later file for the same well"));
  EXPECT_NE(std::string::npos, message.find("sample.fcs: the name carries no well"));
  EXPECT_NE(std::string::npos, message.find("Demo_B03.fcs: 3 parameters instead of 2"));
  EXPECT_NE(std::string::npos, message.find("Demo_C01.fcs: "));
  EXPECT_EQ(std::string::npos, message.find("._Demo_A03"));
  // Only the files that supplied wells are listed, so the last entry is the file that took well
  // B01.
  ASSERT_EQ(3u, plate.files.size());
  EXPECT_EQ("Demo_B01_again.fcs", plate.files[2].file);
}

// Channels go by name: a well file with the first file's channels in
// another order is matched by name, one with other channels is left out,
// and the message names both.
TEST(LoadPlate, ChannelsAreMatchedByName) {
  TempDir dir;
  const auto file = [&](const char* name) { return dir.File(name); };
  WriteFcs(file("Demo_A01.fcs"), {{1, 2}}, 2, {"FSC", "SSC"});
  // A02's (SSC 4, FSC 3) is reordered by name into the first file's order, FSC then SSC, which
  // gives {3, 4}. A03 lacks SSC and is left out.
  WriteFcs(file("Demo_A02.fcs"), {{4, 3}}, 2, {"SSC", "FSC"});
  WriteFcs(file("Demo_A03.fcs"), {{5, 6}}, 2, {"FSC", "FL1"});
  const TPlateLoad plate = LoadPlate(dir.Path().string());
  ASSERT_TRUE(plate.data);
  EXPECT_EQ((std::vector<std::vector<double>>{{1, 2}, {3, 4}}), testing::Rows(*plate.data));
  EXPECT_EQ(plate.SkippedMessage(),
            "1 file was left out of the plate:\nDemo_A03.fcs: it has no channel \"SSC\" as the first file has\n"
            "Channels in another order than the first file's, matched by name:\nDemo_A02.fcs");
}

TEST(LoadPlate, FolderWithoutUsableFileMakesNoObject) {
  TempDir dir;
  testing::WriteFile(dir.File("Demo_A01.fcs"), "garbage");
  // Without any usable file there is no object, but the skipped list still explains why. A folder
  // that does not exist throws instead.
  const TPlateLoad plate = LoadPlate(dir.Path().string());
  EXPECT_FALSE(plate.data);
  EXPECT_EQ(1u, plate.skipped.size());
  EXPECT_THROW(LoadPlate(dir.File("missing")), std::runtime_error);
}

// A plate with something in every record field that is stored.
void FillPlate(TNWellPlate& plate) {
  plate.SetPlateType(TPlateType::pt96);
  // Only well (3, 2) is filled. The round trip below reads the same well back.
  TWell& w = plate.Well(3, 2);
  w.Bounds = {1, 2, 30, 40};
  w.Gauss().Add(100, 200, 10);
  w.Gauss()[0].Name = "G1";
  w.Color = 0x123456;
  w.FSelected = true;
  w.FAdminEnabled = false;
  w.Caption = "c3 µM";
  w.Legend = "legend";
  w.Standard = true;
  w.HistoColor = 0x00ff00;
  w.CellInfo.fBrief = {"c3", "drug"};
  w.CellInfo.fMemo = {"line 1", "line 2"};
  w.CellInfo.Selected = true;
  w.WellType = wtInternalStandard | wtExternalStandard;
}

std::vector<std::uint8_t> PlateBytes(const TNWellPlate& plate) {
  TBinaryWriter w;
  // Serializes the plate to bytes, so two plates can be compared byte for byte and the bytes can
  // be cut or patched.
  plate.SaveToStream(w);
  return w.Bytes();
}

TEST(PlateStream, RoundTripAndDamagedRecords) {
  TNWellPlate plate;
  FillPlate(plate);
  const auto bytes = PlateBytes(plate);

  TNWellPlate back;
  TBinaryReader r(bytes);
  back.LoadFromStream(r);
  // AtEnd shows that loading read exactly the bytes that saving wrote, no more and no fewer.
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(TPlateType::pt96, back.PlateType());
  const TWell& w = back.Well(3, 2);
  EXPECT_EQ((TRect{1, 2, 30, 40}), w.Bounds);
  ASSERT_EQ(1, w.Gauss().Count());
  EXPECT_EQ("G1", w.Gauss()[0].Name);
  // The one band is named "G1", so G1ind finds it at 0, and Sind finds no matching band and gives
  // -1.
  EXPECT_EQ(0, w.G1ind());
  EXPECT_EQ(-1, w.Sind());
  EXPECT_EQ(0x123456u, w.Color);
  EXPECT_TRUE(w.FSelected);
  EXPECT_FALSE(w.Enabled());
  EXPECT_EQ("c3 µM", w.Caption);
  EXPECT_EQ("legend", w.Legend);
  EXPECT_TRUE(w.Standard);
  EXPECT_EQ(0x00ff00u, w.HistoColor);
  EXPECT_EQ((std::vector<std::string>{"c3", "drug"}), w.CellInfo.fBrief);
  EXPECT_EQ((std::vector<std::string>{"line 1", "line 2"}), w.CellInfo.fMemo);
  EXPECT_TRUE(w.CellInfo.Selected);
  EXPECT_EQ(3, w.DilutionIndex());
  EXPECT_EQ(wtInternalStandard | wtExternalStandard, w.WellType);
  // Saving the loaded plate again must give the same bytes, so no stored field is lost or changed
  // on the way.
  EXPECT_EQ(PlateBytes(plate), PlateBytes(back));

  // Every cut gives a stream read error, never a crash or a huge allocation.
  for (std::size_t n = 0; n < bytes.size(); n += 13) {
    // Prefixes of every 13th length, from 0 bytes on; each one is shorter than the whole record
    // and must throw EStreamReadError.
    TNWellPlate cut;
    TBinaryReader rc(std::span<const std::uint8_t>(bytes.data(), n));
    EXPECT_THROW(cut.LoadFromStream(rc), EStreamReadError) << n;
  }
  // A plate type that does not exist, a string count beyond the stream.
  auto bad = bytes;
  bad[4] = 7;
  TNWellPlate p1;
  TBinaryReader r1(bad);
  try {
    p1.LoadFromStream(r1);
    ADD_FAILURE() << "plate type 7 accepted";
  } catch (const EStreamReadError& e) {
    // The error must name the refused value, here 7.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("plate type 7")) << e.what();
  }
  // The legend's count of well (3, 2) made far larger than the stream.
  bad = bytes;
  // The legend is stored as UTF-16, two bytes per character, and the 32-bit count just before it
  // is replaced by a count far beyond the stream. memcpy writes that count in host byte order.
  const std::u16string legend = u"legend";
  const auto at = std::search(bad.begin(), bad.end(), reinterpret_cast<const std::uint8_t*>(legend.data()),
                              reinterpret_cast<const std::uint8_t*>(legend.data()) + legend.size() * 2);
  ASSERT_NE(bad.end(), at);
  const std::int32_t huge = 0x3fffffff;
  std::memcpy(&*(at - 4), &huge, 4);
  TNWellPlate p2;
  TBinaryReader r2(bad);
  EXPECT_THROW(p2.LoadFromStream(r2), EStreamReadError);
}

TEST(PlateStream, CellInfoOlderFormAndTable) {
  // The older cell info: no version, no Selected; three briefs become
  // brief 2 and 3 through the "a"/"b" rule.
  TBinaryWriter w;
  // Older layout: a flag, a count of three briefs, the briefs, then a flag, with no version and no
  // Selected.
  w.WriteBool(true);
  w.WriteInt32(3);
  for (const char* s : {"c1", "x", "ab7"}) w.WriteWideString(s);
  w.WriteBool(false);
  TCellInfo info;
  TBinaryReader r(w.Bytes());
  info.LoadFromStream(r);
  EXPECT_TRUE(r.AtEnd());
  // The third brief "ab7" is split into "a" and "b7", which gives four briefs. The title joins the
  // first three with "_", giving "c1_x_a".
  EXPECT_EQ((std::vector<std::string>{"c1", "x", "a", "b7"}), info.fBrief);
  EXPECT_EQ("c1_x_a", info.Title());
  EXPECT_TRUE(info.IsConcentration());

  TCellInfoTable table;
  table.Title = "Screen 4";
  table.PlateType = TPlateType::pt384;
  table.DilutionFactor = 3;
  table.DilutionNumber = 5;
  // Row 15, column 23 is the last cell of a 384-well table. Reading it back shows the whole
  // 24-by-16 grid was stored.
  table.Cells[15][23].fBrief = {"last"};
  TBinaryWriter tw;
  table.SaveToStream(tw);
  TCellInfoTable back;
  TBinaryReader tr(tw.Bytes());
  back.LoadFromStream(tr);
  EXPECT_EQ("Screen 4", back.Title);
  EXPECT_EQ(24, back.ColCount());
  EXPECT_EQ(3.0f, back.DilutionFactor);
  EXPECT_EQ(5, back.DilutionNumber);
  EXPECT_EQ("last", back.Cells[15][23].GetBrief(0));

  // A table claiming more cells than the stream holds is refused at once.
  TBinaryWriter big;
  big.WriteInt32(3);
  big.WriteWideString("t");
  const std::uint8_t type = 1;
  big.WriteBytes(&type, 1);
  big.WriteSingle(1);
  big.WriteInt32(1);
  // The two counts of 100000 ask for 10^10 cells while only a few bytes follow, so the load must
  // refuse before allocating or reading any cells.
  big.WriteInt32(100000);
  big.WriteInt32(100000);
  TBinaryReader br(big.Bytes());
  EXPECT_THROW(back.LoadFromStream(br), EStreamReadError);
}

TEST(PlateFiles, ConcentrationsWellListsAndCsv) {
  TempDir dir;
  TNWellPlate plate;
  plate.SetPlateType(TPlateType::pt96);
  plate.SetConcentration(0, 0, "0.5");
  plate.SetConcentration(11, 7, "high");
  plate.DilutionFactor = 4;
  plate.DilutionNumber = 6;
  plate.SaveCon(dir.File("plate.con"));
  // The file starts with a "V2" line, then dilution factor and number, then one line per plate row
  // with 12 comma-separated fields.
  EXPECT_EQ("V2\n4,6\n0.5,,,,,,,,,,,\n", testing::ReadFile(dir.File("plate.con")).substr(0, 22));

  TNWellPlate back;
  back.SetPlateType(TPlateType::pt96);
  // A missing file does not throw; it only leaves ConcentrationLoaded false.
  back.LoadCon(dir.File("missing.con"));
  EXPECT_FALSE(back.ConcentrationLoaded);
  back.LoadCon(dir.File("plate.con"));
  EXPECT_TRUE(back.ConcentrationLoaded);
  EXPECT_EQ(4.0f, back.DilutionFactor);
  EXPECT_EQ(6, back.DilutionNumber);
  EXPECT_EQ(0.5, back.Well(0, 0).Pars.Concentration);
  // "high" is not a number, so it becomes the well's caption while its concentration stays 0.
  EXPECT_EQ("high", back.Well(11, 7).Caption);
  EXPECT_EQ(0, back.Well(11, 7).Pars.Concentration);
  // ConTable is indexed one past the well in each direction: well (11, 7) is at [8][12].
  EXPECT_EQ("high", back.ConTable[8][12]);

  // Without a "V" line the file is table lines from the start.
  back.ReadConText("1,2\n3\n");
  // Each line is a plate row and each field a column: "1,2" gives well (1, 0) the value 2, and "3"
  // on the next line gives well (0, 1) the value 3.
  EXPECT_EQ(2, back.Well(1, 0).Pars.Concentration);
  EXPECT_EQ(3, back.Well(0, 1).Pars.Concentration);

  // The stream form, whole and with a count beyond the stream.
  TBinaryWriter w;
  plate.ConToStream(w);
  TNWellPlate s;
  s.SetPlateType(TPlateType::pt96);
  TBinaryReader r(w.Bytes());
  s.ConFromStream(r);
  EXPECT_EQ("high", s.ConTable[8][12]);
  auto bytes = w.Bytes();
  const std::int32_t huge = 1 << 28;
  std::memcpy(&bytes[13], &huge, 4);  // the row count
  TBinaryReader rb(bytes);
  TNWellPlate untouched;
  untouched.SetPlateType(TPlateType::pt96);
  // The oversized row count is refused before anything is stored, so the plate's table stays
  // empty.
  EXPECT_THROW(untouched.ConFromStream(rb), EStreamReadError);
  EXPECT_EQ("", untouched.ConTable[1][1]);
  // A 384-well record read into a 96-well plate: its other wells are read past.
  TNWellPlate large;
  large.SetPlateType(TPlateType::pt384);
  large.SetConcentration(11, 7, "in both");
  large.SetConcentration(23, 15, "only in the large one");
  TBinaryWriter lw;
  large.ConToStream(lw);
  lw.WriteInt32(77);  // what follows the record
  TBinaryReader lr(lw.Bytes());
  TNWellPlate small;
  small.SetPlateType(TPlateType::pt96);
  // Cells beyond the 96-well grid are read and dropped. Reading 77 next proves that the reader
  // stopped exactly at the end of the record.
  small.ConFromStream(lr);
  EXPECT_EQ("in both", small.ConTable[8][12]);
  EXPECT_EQ(77, lr.ReadInt32());

  // Disabled and standard wells: bad lines and outside positions skipped.
  plate.Well(2, 1).FAdminEnabled = false;
  // A disabled well is written as row, column: well (2, 1) is column 2 in row 1, so the line is
  // "1,2".
  EXPECT_EQ("V1\n1,2\n", plate.DisabledText());
  TNWellPlate d;
  d.SetPlateType(TPlateType::pt96);
  d.Well(0, 0).Standard = true;
  // Reading standards replaces the whole set: well (0,0) loses its flag. "9,9" lies outside the
  // plate, while "3" and "1,2,3" have the wrong field count, so those lines are skipped; "1,2"
  // marks well (2, 1) and "7,11" marks well (11, 7).
  d.ReadStandardText("V1\n1,2\n9,9\n3\n1,2,3\n7,11\n");
  EXPECT_FALSE(d.Well(0, 0).Standard);
  EXPECT_TRUE(d.Well(2, 1).Standard);
  EXPECT_TRUE(d.Well(11, 7).Standard);
  // A field that is not a number throws instead of being skipped.
  EXPECT_THROW(d.ReadDisabledText("V1\nx,1\n"), std::runtime_error);

  // The binary form of the disabled set; one without its end is refused whole.
  TBinaryWriter dw;
  plate.DisabledToStream(dw);
  TNWellPlate fromStream;
  fromStream.SetPlateType(TPlateType::pt96);
  TBinaryReader dr(dw.Bytes());
  fromStream.DisabledFromStream(dr);
  EXPECT_FALSE(fromStream.Well(2, 1).Enabled());
  EXPECT_EQ("V1\n1,2\n", fromStream.DisabledText());
  TNWellPlate cut;
  cut.SetPlateType(TPlateType::pt96);
  TBinaryReader cr(std::span<const std::uint8_t>(dw.Bytes().data(), dw.Bytes().size() - 4));
  EXPECT_THROW(cut.DisabledFromStream(cr), EStreamReadError);
  // The cut stream throws and leaves no well disabled, so a partly read set is never applied.
  EXPECT_EQ("V1\n", cut.DisabledText());

  // CSV: rows without events are left out.
  plate.Well(0, 1).Pars = {false, 5, 50, 7, 10, 0};
  plate.Well(1, 1).Pars = {false, 1, 10, 2, 10, 0};
  // Row 1 gives each well three fields: well (0, 1) gives 5,50,7, well (1, 1) gives 1,10,2, and
  // the ten wells after them give 0,0,0. Row 0 and rows 2 to 7 have no values and get no line.
  std::string row = "5,50,7,1,10,2";
  for (int c = 2; c < 12; ++c) row += ",0,0,0";
  EXPECT_EQ("Gated Count, Percent, Total Count\n" + row + "\n", plate.CsvText());
}

// --- a small zip reader: the central directory, stored or deflated entries
std::map<std::string, std::string> Unzip(const std::string& bytes) {
  const auto u16 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8;
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The end-of-central-directory record is found from the end of the file. Its entry count is at
  // offset 10 and the directory's start at offset 16.
  const std::size_t end = bytes.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) throw std::runtime_error("no zip directory");
  std::size_t at = u32(end + 16);
  std::map<std::string, std::string> files;
  for (std::uint32_t i = 0, n = u16(end + 10); i < n; ++i) {
    // Fixed fields of a central directory entry: method at 10, compressed and full sizes at 20 and
    // 24, name, extra and comment lengths at 28 to 32, and the local header's offset at 42.
    const std::uint32_t method = u16(at + 10), csize = u32(at + 20), usize = u32(at + 24);
    const std::uint32_t nameLen = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32), local = u32(at + 42);
    const std::string name = bytes.substr(at + 46, nameLen);
    // Data starts after the 30-byte local header and that header's own name and extra fields,
    // whose lengths can differ from the central entry's.
    const std::size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    std::string out(usize, '\0');
    if (method == 0) {
      out = bytes.substr(data, csize);
    } else {
      z_stream z{};
      // Negative window bits mean raw deflate with no zlib header, as zip entries store it.
      inflateInit2(&z, -MAX_WBITS);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + data));
      z.avail_in = csize;
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = usize;
      inflate(&z, Z_FINISH);
      inflateEnd(&z);
    }
    files[name] = out;
    // Steps past this entry's 46 fixed bytes and its three variable fields to the next entry.
    at += 46 + nameLen + extra + comment;
  }
  return files;
}

// The text of cell `ref` of a sheet (shared strings resolved).
std::string CellText(const std::string& sheet, const std::string& shared, const std::string& ref) {
  const std::size_t at = sheet.find("<c r=\"" + ref + "\"");
  if (at == std::string::npos) return "(none)";
  const std::size_t close = sheet.find("</c>", at);
  const std::string cell = sheet.substr(at, close - at);
  const std::size_t v = cell.find("<v>");
  const std::string value = cell.substr(v + 3, cell.find("</v>") - v - 3);
  // Only cells with t="s" hold an index into the shared strings. Other cells return their value as
  // written.
  if (cell.find("t=\"s\"") == std::string::npos) return value;
  std::size_t pos = 0;
  // Steps to the (index + 1)th "<t>", so index 0 stops at the first string.
  for (int i = std::stoi(value); i >= 0; --i) pos = shared.find("<t>", pos) + 3;
  return shared.substr(pos, shared.find("</t>", pos) - pos);
}

TEST(PlateFiles, WellTableAsWorkbookCellsInPlace) {
  TempDir dir;
  TNWellPlate plate;
  plate.PlateName = "/data/Screen 12";
  plate.SetPlateType(TPlateType::pt96);
  plate.SetConcentration(0, 0, "c1");
  plate.SetConcentration(1, 0, "c2");
  plate.Well(1, 0).PloidyNumber = 4;
  const std::string file = dir.File("wells.xlsx");
  // Starting at row 3 and column AB, each well gets one row in row order: A1 in row 3, A2 in row
  // 4, and H12 in row 3 + 95 = 98. An empty return means no message.
  EXPECT_EQ("", plate.ExportWellTableXlsx(file, "Wells", 3, "AB"));

  const auto zip = Unzip(testing::ReadFile(file));
  ASSERT_TRUE(zip.count("xl/worksheets/sheet1.xml"));
  const std::string& sheet = zip.at("xl/worksheets/sheet1.xml");
  const std::string shared = zip.count("xl/sharedStrings.xml") ? zip.at("xl/sharedStrings.xml") : "";
  EXPECT_NE(std::string::npos, zip.at("xl/workbook.xml").find("name=\"Wells\""));
  // Row 3, column AB (28) on: plate ID, well name, ploidy, table text.
  EXPECT_EQ("Screen 12", CellText(sheet, shared, "AB3"));
  EXPECT_EQ("A1", CellText(sheet, shared, "AC3"));
  EXPECT_EQ("0", CellText(sheet, shared, "AD3"));
  EXPECT_EQ("c1", CellText(sheet, shared, "AE3"));
  EXPECT_EQ("A2", CellText(sheet, shared, "AC4"));
  EXPECT_EQ("4", CellText(sheet, shared, "AD4"));
  EXPECT_EQ("c2", CellText(sheet, shared, "AE4"));
  EXPECT_EQ("H12", CellText(sheet, shared, "AC98"));
  // Nothing is written left of the start column.
  EXPECT_EQ("(none)", CellText(sheet, shared, "AA3"));

  // A template is left alone; the new workbook beside it is named.
  testing::WriteFile(dir.File("template.xlsx"), "template bytes");
  plate.PlateID = "P-7";
  // With a template, the template file is left as it is, and a new workbook named after it and the
  // PlateID is written beside it. Row 0 and column "1" put the ID in A1.
  const std::string message = plate.ExportWellTableXlsx(file, "Wells", 0, "1", dir.File("template.xlsx"));
  EXPECT_NE(std::string::npos, message.find("template_P-7.xlsx")) << message;
  EXPECT_EQ("template bytes", testing::ReadFile(dir.File("template.xlsx")));
  const auto zip2 = Unzip(testing::ReadFile(dir.File("template_P-7.xlsx")));
  EXPECT_EQ("P-7", CellText(zip2.at("xl/worksheets/sheet1.xml"), zip2.at("xl/sharedStrings.xml"), "A1"));

  // The text form and its import.
  plate.ExportWellTableText(dir.File("wells.txt"));
  // One line per well: plate ID, well name, ploidy and concentration text.
  EXPECT_EQ("P-7,A1,0,c1\nP-7,A2,4,c2\n", testing::ReadFile(dir.File("wells.txt")).substr(0, 24));
  TNWellPlate imported;
  imported.SetPlateType(TPlateType::pt96);
  // The plate ID comes from the first line. "b3" is matched case-insensitively to ConTable[2][3].
  // Z1 is no well and "short,A1" has too few fields, so both lines are skipped.
  imported.ImportWellTable("Other,b3,0,x5\n,h12,1,last\n,Z1,0,skipped\nshort,A1\n");
  EXPECT_EQ("Other", imported.PlateID);
  EXPECT_EQ("x5", imported.ConTable[2][3]);
  EXPECT_EQ("last", imported.ConTable[8][12]);
}

TEST(PlateGrid, LayoutSelectionAndRanges) {
  TNWellPlate plate;
  plate.SetPlateType(TPlateType::pt96);
  // Too small: nothing is laid out.
  EXPECT_FALSE(plate.Layout(40, 30, 8, 12));
  // When the area is too small, no cell gets a rectangle and every point maps to (-1, -1).
  EXPECT_TRUE(plate.CellRect(0, 0).Empty());
  EXPECT_EQ((TGridPoint{-1, -1}), plate.MouseToCell(20, 20));
  ASSERT_TRUE(plate.Layout(616, 412, 8, 12));
  const TRect b = plate.CellRect(11, 7);
  EXPECT_FALSE(b.Empty());
  // CellRect takes column and row, while MouseToCell answers row then column, so cell (11, 7)
  // comes back as {7, 11}.
  EXPECT_EQ((TGridPoint{7, 11}), plate.MouseToCell((b.left + b.right) / 2, (b.top + b.bottom) / 2));
  EXPECT_TRUE(plate.CellRect(12, 0).Empty());

  plate.SelectRectangle({1, 2}, {0, 1});
  // The rectangle covers two rows by two columns, four wells, and WellArray lists them in sorted
  // order.
  EXPECT_EQ(4, plate.SelectedCount());
  EXPECT_EQ((TCellList{{0, 1}, {0, 2}, {1, 1}, {1, 2}}), plate.WellArray());
  // Selecting by index replaces the previous selection: 95 is row 7, column 11.
  plate.SelectIndex(95);
  EXPECT_EQ((TCellList{{7, 11}}), plate.WellArray());

  // Ploidy: the first range holding enough events.
  std::vector<double> low(50, 10.0), high(30, 100.0);
  low.insert(low.end(), high.begin(), high.end());
  plate.Well(0, 0).SetHisto(std::make_unique<Histogram>(low, 64));
  plate.Well(1, 0).SetHisto(std::make_unique<Histogram>(high, 64));
  // Well (0, 0) has 50 events at 10 and 30 at 100. Well (1, 0) has only the 30 at 100, and well
  // (2, 0) has no histogram, so its ploidy stays 0. Peakmax becomes 50, the largest count.
  plate.ApplyRanges({{0, 10, 50, 2}, {50, 100, 150, 4}}, 0.5);
  EXPECT_EQ(50, plate.Peakmax);
  EXPECT_EQ(2, plate.Well(0, 0).PloidyNumber);
  EXPECT_EQ(4, plate.Well(1, 0).PloidyNumber);
  EXPECT_EQ(0, plate.Well(2, 0).PloidyNumber);
}

}  // namespace
}  // namespace vortalis
