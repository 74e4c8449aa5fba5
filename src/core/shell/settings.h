#pragma once
// The per-user settings file: an INI-style sectioned key/value store.
// Sections are matched without regard to case, every write goes to the file
// at once, and a damaged line is skipped rather than refused.
#include <mutex>
#include <string>
#include <vector>

namespace vortalis {

class TSettings {
 public:
  explicit TSettings(std::string path);

  const std::string& Path() const { return fPath; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, long long value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  bool ValueExists(const std::string& section, const std::string& key) const;
  // Re-reads the file (another program may have written it).
  void Reload();

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Entry* Find(const std::string& section, const std::string& key) const;
  void Load();
  // Sets the value and saves; the reason when saving failed for the first time.
  std::string Write(const std::string& section, const std::string& key, const std::string& value);
  void Save() const;

  std::string fPath;
  // Once the file could not be written, the values live in memory only.
  bool fSaveFailed = false;
  std::vector<Section> fSections;
  mutable std::mutex fLock;
};

// Folders and files of the running program.
struct TProgramPaths {
  std::string userFolder;    // ends without a slash
  std::string settingsFile;  // userFolder + "/vortalis.ini"
  std::string logFolder;     // userFolder + "/log"
};

// $VORTALIS_HOME, else $XDG_CONFIG_HOME/vortalis, else ~/.config/vortalis;
// created when missing.
TProgramPaths ResolveProgramPaths();

// Opens the global settings: copies `seedFile` to the settings file when the
// latter is missing (never overwriting), falls back to the seed when the
// settings file cannot be used. Call once at start, before any window.
void InitSettings(const std::string& seedFile);
// The global settings (opened on first use with no seed when InitSettings was
// not called, as in tests and the CLI).
TSettings& Settings();
const TProgramPaths& ProgramPaths();
// Forgets the global settings and paths (tests that change $VORTALIS_HOME).
void ResetSettingsForTests();

}  // namespace vortalis
