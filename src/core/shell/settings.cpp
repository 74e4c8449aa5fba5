#include "core/shell/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"

namespace vortalis {

namespace fs = std::filesystem;

TSettings::TSettings(std::string path) : fPath(std::move(path)) { Load(); }

void TSettings::Reload() {
  std::lock_guard lock(fLock);
  fSections.clear();
  Load();
}

void TSettings::Load() {
  std::ifstream in(fPath, std::ios::binary);
  if (!in) return;
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']' || t.size() < 3) {
        current = nullptr;  // a damaged header: its keys have no home
        continue;
      }
      const std::string name = Trim(std::string_view(t).substr(1, t.size() - 2));
      current = nullptr;
      for (auto& s : fSections)
        if (SameText(s.name, name)) current = &s;
      if (!current) current = &fSections.emplace_back(Section{name, {}});
      continue;
    }
    const auto eq = t.find('=');
    if (!current || eq == std::string::npos || eq == 0) continue;
    const std::string key = Trim(std::string_view(t).substr(0, eq));
    const std::string value = EightBitToUtf8(Trim(std::string_view(t).substr(eq + 1)));
    bool replaced = false;
    for (auto& e : current->entries)
      if (SameText(e.key, key)) {
        e.value = value;
        replaced = true;
      }
    if (!replaced) current->entries.push_back({key, value});
  }
}

void TSettings::Save() const {
  std::ostringstream out;
  for (const auto& s : fSections) {
    out << '[' << s.name << "]\n";
    for (const auto& e : s.entries) out << e.key << '=' << e.value << '\n';
    out << '\n';
  }
  const std::string text = out.str();
  WriteFileAtomically(fPath, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

const TSettings::Entry* TSettings::Find(const std::string& section, const std::string& key) const {
  for (const auto& s : fSections) {
    if (!SameText(s.name, section)) continue;
    for (const auto& e : s.entries)
      if (SameText(e.key, key)) return &e;
  }
  return nullptr;
}

std::string TSettings::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  std::lock_guard lock(fLock);
  const Entry* e = Find(section, key);
  return e ? e->value : def;
}

long long TSettings::ReadInteger(const std::string& section, const std::string& key, long long def) const {
  const std::string v = ReadString(section, key, "");
  if (auto n = ParseInteger(v)) return *n;
  // Hexadecimal in the "$FF" and "0xFF" spellings.
  std::string hex = Trim(v);
  if (hex.size() > 1 && hex[0] == '$')
    hex = hex.substr(1);
  else if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X'))
    hex = hex.substr(2);
  else
    return def;
  char* end = nullptr;
  const long long n = std::strtoll(hex.c_str(), &end, 16);
  return (end && *end == '\0') ? n : def;
}

bool TSettings::ReadBool(const std::string& section, const std::string& key, bool def) const {
  const std::string v = Trim(ReadString(section, key, ""));
  if (SameText(v, "true")) return true;
  if (SameText(v, "false")) return false;
  if (auto n = ParseInteger(v)) return *n != 0;
  return def;
}

bool TSettings::ValueExists(const std::string& section, const std::string& key) const {
  std::lock_guard lock(fLock);
  return Find(section, key) != nullptr;
}

void TSettings::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::string failure;
  {
    std::lock_guard lock(fLock);
    failure = Write(section, key, value);
  }
  // Said once, outside the lock: the message may run a window's event loop.
  if (!failure.empty())
    ShowMessage("The settings cannot be saved to " + fPath + " (" + failure +
                "). Changes are kept until the program ends.");
}

std::string TSettings::Write(const std::string& section, const std::string& key, const std::string& value) {
  // Another program with the same folder may have written meanwhile.
  if (!fSaveFailed) {
    fSections.clear();
    Load();
  }
  Section* target = nullptr;
  for (auto& s : fSections)
    if (SameText(s.name, section)) target = &s;
  if (!target) target = &fSections.emplace_back(Section{section, {}});
  bool found = false;
  for (auto& e : target->entries)
    if (SameText(e.key, key)) {
      e.value = value;
      found = true;
    }
  if (!found) target->entries.push_back({key, value});
  try {
    Save();
  } catch (const std::exception& e) {
    if (fSaveFailed) return {};
    fSaveFailed = true;
    return e.what();
  }
  return {};
}

void TSettings::WriteInteger(const std::string& section, const std::string& key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void TSettings::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

TProgramPaths ResolveProgramPaths() {
  fs::path folder;
  if (const char* home = std::getenv("VORTALIS_HOME"); home && *home) {
    folder = home;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    folder = fs::path(xdg) / "vortalis";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    folder = fs::path(h) / ".config" / "vortalis";
  } else {
    folder = fs::current_path() / ".vortalis";
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  TProgramPaths p;
  p.userFolder = folder.string();
  p.settingsFile = (folder / "vortalis.ini").string();
  p.logFolder = (folder / "log").string();
  return p;
}

namespace {

struct TGlobals {
  std::unique_ptr<TProgramPaths> paths;
  std::unique_ptr<TSettings> settings;
  std::mutex lock;
};

TGlobals& Globals() {
  static TGlobals g;
  return g;
}

bool Usable(const std::string& path) {
  // The settings file must be readable when it exists and its folder writable.
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::ifstream in(path);
    return static_cast<bool>(in) && !fs::is_directory(path, ec);
  }
  return true;
}

}  // namespace

void InitSettings(const std::string& seedFile) {
  auto& g = Globals();
  std::lock_guard lock(g.lock);
  g.paths = std::make_unique<TProgramPaths>(ResolveProgramPaths());
  std::error_code ec;
  if (!seedFile.empty() && !fs::exists(g.paths->settingsFile, ec) && fs::exists(seedFile, ec))
    fs::copy_file(seedFile, g.paths->settingsFile, fs::copy_options::skip_existing, ec);
  const std::string& file = (Usable(g.paths->settingsFile) || seedFile.empty()) ? g.paths->settingsFile : seedFile;
  g.settings = std::make_unique<TSettings>(file);
}

TSettings& Settings() {
  auto& g = Globals();
  {
    std::lock_guard lock(g.lock);
    if (g.settings) return *g.settings;
  }
  InitSettings("");
  return *g.settings;
}

const TProgramPaths& ProgramPaths() {
  auto& g = Globals();
  {
    std::lock_guard lock(g.lock);
    if (g.paths) return *g.paths;
  }
  InitSettings("");
  return *g.paths;
}

void ResetSettingsForTests() {
  auto& g = Globals();
  std::lock_guard lock(g.lock);
  g.settings.reset();
  g.paths.reset();
}

}  // namespace vortalis
