#pragma once
// The database of named reference spectra ("specs.dat"): one spectrum per
// dye, recorded from single-stained samples and used to unmix mixed ones.
//
// The file is a plain sequence of records up to its end, each a name (32-bit
// byte count and 8-bit text), a 32-bit value count and that many doubles,
// all little-endian. It lives in "spdb" under the per-user folder, since a
// program folder is not writable here.
#include <string>
#include <utility>
#include <vector>

namespace vortalis {

class TDBSpec {
 public:
  // Loads `file` (SpectralDatabaseFile() when empty), making its folder when
  // missing. A damaged file keeps the records read before the damage; what
  // went wrong is in LoadProblem() and is shown once through the message hook.
  explicit TDBSpec(std::string file = {});
  // Saves (a write error is shown through the message hook).
  ~TDBSpec();
  TDBSpec(const TDBSpec&) = delete;
  TDBSpec& operator=(const TDBSpec&) = delete;

  void Add(const std::string& name, std::vector<double> spectrum);
  // Out of range throws std::out_of_range.
  void Delete(int i);
  const std::vector<double>& GetItem(int i) const;
  const std::string& Name(int i) const;
  int Count() const { return static_cast<int>(specs.size()); }
  // Rewrites the whole file in list order, unless nothing changed since the
  // last load or save. Throws when the file cannot be written (once: the
  // object does not try again until the next change).
  void Save();

  const std::string& FileName() const { return fname; }
  bool Saved() const { return saved; }
  // Empty after a clean load.
  const std::string& LoadProblem() const { return fProblem; }

 private:
  void Load();

  std::string fname;
  bool saved = true;
  std::vector<std::pair<std::string, std::vector<double>>> specs;
  std::string fProblem;
};

// "<per-user folder>/spdb/specs.dat".
std::string SpectralDatabaseFile();

}  // namespace vortalis
