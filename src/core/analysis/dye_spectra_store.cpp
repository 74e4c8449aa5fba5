#include "core/analysis/dye_spectra_store.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/shell/settings.h"

namespace vortalis {

std::string SpectralDatabaseFile() { return ProgramPaths().userFolder + "/spdb/specs.dat"; }

TDBSpec::TDBSpec(std::string file) : fname(file.empty() ? SpectralDatabaseFile() : std::move(file)) {
  std::error_code ec;
  const auto folder = std::filesystem::path(fname).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (std::filesystem::exists(fname, ec)) Load();
  saved = true;
  if (!fProblem.empty()) ShowMessage(fProblem);
}

TDBSpec::~TDBSpec() {
  try {
    Save();
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
}

void TDBSpec::Load() {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(fname);
  TBinaryReader r(bytes);
  while (!r.AtEnd()) {
    const std::size_t start = r.Position();
    try {
      // A name longer than the file is cut to what is left; the values then
      // are missing and the record breaks below.
      std::string name = r.ReadAnsiStringClipped();
      const std::uint32_t count = r.ReadUInt32();
      const std::size_t fits = r.Remaining() / sizeof(double);
      std::vector<double> values(std::min<std::size_t>(count, fits));
      for (double& v : values) v = r.ReadDouble();
      if (values.size() < count) {
        fProblem = fname + ": the spectrum \"" + name + "\" at byte " + std::to_string(start) + " claims " +
                   std::to_string(count) + " values but the file holds only " + std::to_string(values.size()) +
                   "; " + std::to_string(specs.size() + 1) + " spectra loaded";
        specs.emplace_back(std::move(name), std::move(values));
        return;
      }
      specs.emplace_back(std::move(name), std::move(values));
    } catch (const EStreamReadError& e) {
      fProblem = fname + ": the record at byte " + std::to_string(start) + " is damaged (" + e.what() + "); " +
                 std::to_string(specs.size()) + " spectra loaded";
      return;
    }
  }
}

void TDBSpec::Add(const std::string& name, std::vector<double> spectrum) {
  specs.emplace_back(name, std::move(spectrum));
  saved = false;
}

void TDBSpec::Delete(int i) {
  if (i < 0 || i >= Count()) throw std::out_of_range("TDBSpec.Delete: no spectrum " + std::to_string(i));
  specs.erase(specs.begin() + i);
  saved = false;
}

const std::vector<double>& TDBSpec::GetItem(int i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("TDBSpec.GetItem: no spectrum " + std::to_string(i));
  return specs[static_cast<std::size_t>(i)].second;
}

const std::string& TDBSpec::Name(int i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("TDBSpec.Name: no spectrum " + std::to_string(i));
  return specs[static_cast<std::size_t>(i)].first;
}

void TDBSpec::Save() {
  if (saved) return;
  TBinaryWriter w;
  for (const auto& [name, values] : specs) {
    w.WriteAnsiString(name);
    w.WriteDoubleArray(values);
  }
  // A failed write is reported once (by the exception), not again when the
  // object goes; the next change writes everything again.
  saved = true;
  WriteFileAtomically(fname, w.Bytes());
}

}  // namespace vortalis
