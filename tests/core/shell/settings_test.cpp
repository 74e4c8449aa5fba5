#include <gtest/gtest.h>

#include <filesystem>

#include "core/shell/options.h"
#include "core/shell/settings.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(Settings, SectionsAndKeysIgnoreCaseAndEveryWriteReachesTheFile) {
  TempDir dir;
  const std::string path = dir.File("vortalis.ini");
  TSettings s(path);
  s.WriteString("Main", "OpenPath", "/data/run 1");
  s.WriteBool("main", "CopyLeft", false);
  s.WriteInteger("MAIN", "Top", -12);
  EXPECT_EQ(s.ReadString("main", "openpath", ""), "/data/run 1");
  // One section, written at once: a second object on the file sees everything.
  TSettings again(path);
  EXPECT_EQ(again.ReadInteger("Main", "Top", 0), -12);
  EXPECT_FALSE(again.ReadBool("Main", "CopyLeft", true));
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("[main]"), std::string::npos) << text;
}

// A settings file that cannot be written (here: a folder stands in its
// place) is said once; the values stay in memory and the program goes on.
TEST(Settings, AnUnwritableFileIsSaidOnceAndValuesStayInMemory) {
  TempDir dir;
  const std::string path = dir.File("vortalis.ini");
  std::filesystem::create_directory(path);
  TSettings s(path);
  testing::MessageCapture messages;
  EXPECT_NO_THROW(s.WriteString("Main", "OpenPath", "/data"));
  EXPECT_NO_THROW(s.WriteInteger("Main", "Top", 7));
  EXPECT_EQ(s.ReadString("Main", "OpenPath", ""), "/data");
  EXPECT_EQ(s.ReadInteger("Main", "Top", 0), 7);
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_NE(messages.Messages()[0].find(path), std::string::npos) << messages.Messages()[0];
}

TEST(Settings, DefaultsForMissingAndUnreadableValues) {
  TempDir dir;
  TSettings s(dir.File("x.ini"));
  EXPECT_EQ(s.ReadString("A", "k", "def"), "def");
  s.WriteString("A", "n", "12abc");
  EXPECT_EQ(s.ReadInteger("A", "n", 7), 7);
  EXPECT_TRUE(s.ReadBool("A", "n", true));
  s.WriteString("A", "hex", "$FF");
  EXPECT_EQ(s.ReadInteger("A", "hex", 0), 255);
}

TEST(Settings, DamagedLinesAreSkippedNotFatal) {
  TempDir dir;
  const std::string path = dir.File("bad.ini");
  using namespace std::string_literals;
  WriteFile(path, "garbage line\n[Main\nTop=5\n[Main]\n=novalue\nLeft=9\n\xff\xfe\x00junk\n[Other]\nk=v\n"s);
  TSettings s(path);
  EXPECT_EQ(s.ReadInteger("Main", "Left", 0), 9);
  EXPECT_EQ(s.ReadInteger("Main", "Top", 0), 0);  // it stood under a damaged header
  EXPECT_EQ(s.ReadString("other", "K", ""), "v");
  s.WriteInteger("Main", "Top", 3);  // writing a damaged file works and keeps good keys
  EXPECT_EQ(TSettings(path).ReadString("Other", "k", ""), "v");
}

TEST(Settings, SeedIsCopiedOnFirstStartAndNeverOverwrites) {
  testing::ScopedUserFolder home;
  TempDir seedDir;
  const std::string seed = seedDir.File("vortalis.ini");
  WriteFile(seed, "[Main]\nTop=77\n");
  InitSettings(seed);
  EXPECT_EQ(Settings().ReadInteger("Main", "Top", 0), 77);
  Settings().WriteInteger("Main", "Top", 5);
  WriteFile(seed, "[Main]\nTop=99\n");
  ResetSettingsForTests();
  InitSettings(seed);
  EXPECT_EQ(Settings().ReadInteger("Main", "Top", 0), 5);
  EXPECT_EQ(ProgramPaths().settingsFile, (home.Dir().Path() / "vortalis.ini").string());
}

TEST(Settings, UserFolderComesFromTheEnvironmentInOrder) {
  TempDir dir;
  {
    testing::ScopedEnv home("VORTALIS_HOME", "");
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", dir.Path().string());
    EXPECT_EQ(ResolveProgramPaths().userFolder, (dir.Path() / "vortalis").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "vortalis"));
  }
  {
    testing::ScopedEnv home("VORTALIS_HOME", "");
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", "");
    testing::ScopedEnv user("HOME", dir.Path().string());
    EXPECT_EQ(ResolveProgramPaths().userFolder, (dir.Path() / ".config" / "vortalis").string());
  }
}

TEST(Options, EventLimitAndCustomColors) {
  AppOptions o;
  EXPECT_EQ(o.EventLimit(), 0);
  o.limitEvents = true;
  o.eventLimitText = "-2500";
  EXPECT_EQ(o.EventLimit(), 2500);
  o.eventLimitText = "lots";
  EXPECT_EQ(o.EventLimit(), 0);
  // "0000FF" is red (red in the low byte), and the source cycles after 16.
  TAutoColors colors;
  EXPECT_EQ(colors.Next(), 0x0000FFu);
  for (int i = 1; i < kCustomColorCount; ++i) colors.Next();
  EXPECT_EQ(colors.Next(), 0x0000FFu);
  colors.Next();
  colors.Resetcolors();
  EXPECT_EQ(colors.Index(), 0);
  EXPECT_EQ(CustomColor(15), 0x59CC33u);
}

TEST(Options, RoundTripThroughTheSettingsFile) {
  TempDir dir;
  TSettings s(dir.File("o.ini"));
  AppOptions o;
  o.autoColor = true;
  o.limitEvents = true;
  o.eventLimitText = "500";
  o.histogramBins = "256";
  o.pcaJacobi = true;
  o.showBackground = false;
  o.updateServer = "http://updates.example";
  o.updatePlatform = "linux/aarch64";
  AppOptions fresh;
  fresh.Load(s);  // a fresh install contacts no update server
  EXPECT_EQ(fresh.updateServer, "");
  EXPECT_EQ(fresh.updatePlatform, "linux/x86_64");
  o.Save(s);
  EXPECT_EQ(s.ReadString("Update", "Server", ""), "http://updates.example");
  AppOptions back;
  back.Load(TSettings(dir.File("o.ini")));
  EXPECT_EQ(back.updatePlatform, "linux/aarch64");
  EXPECT_TRUE(back.autoColor);
  EXPECT_EQ(back.EventLimit(), 500);
  EXPECT_EQ(back.HistogramBinCount(), 256);
  EXPECT_TRUE(back.pcaJacobi);
  EXPECT_FALSE(back.showBackground);
}

}  // namespace
}  // namespace vortalis
