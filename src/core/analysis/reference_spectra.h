#pragma once
// The reference-spectra library of the "Spectra" window: a folder "spectra"
// among the program's data files with a file "names" (pairs of lines: the
// name shown, then the file holding that spectrum) and one CSV file per
// entry: a header line, then lines "x,y" for the first curve and optionally
// ",,x2,y2" or "x,y,x2,y2" for a second one (excitation and emission).
#include <string>
#include <string_view>
#include <vector>

namespace vortalis {

struct TSpectraEntry {
  std::string name;  // shown in the list
  std::string file;  // relative to the library folder
};

// The entries of `folder`/names; none when the file is missing.
std::vector<TSpectraEntry> ReadSpectraNames(const std::string& folder);

struct TSpectrumCurves {
  std::vector<double> x1, y1, x2, y2;
};

// One spectrum file; a number that does not convert ends the reading quietly
// with the points read so far. A missing file gives no points.
TSpectrumCurves ReadSpectrumFile(const std::string& path);

// Whether `name` contains `search` (trimmed) anywhere, letters A-Z without
// regard to case, other characters exactly; an empty search matches all.
bool SpectrumNameMatches(std::string_view name, std::string_view search);

}  // namespace vortalis
