// The spectral database file "specs.dat", and an exact non-negative unmixing
// of a test vector on the spectra that were read.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/analysis/dye_spectra_store.h"
#include "core/analysis/spectral_unmix.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  const TDBSpec db(fuzz::WriteInput(data, size, "specs.dat"));
  if (db.Count() == 0) return 0;
  // The spectra of the first one's length, at most 12 of them over 64 channels.
  const std::size_t m = std::min<std::size_t>(db.GetItem(0).size(), 64);
  std::vector<double> S;
  int k = 0;
  for (int i = 0; i < db.Count() && k < 12; ++i) {
    const auto& s = db.GetItem(i);
    if (s.size() < m) continue;
    S.insert(S.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(m));
    ++k;
  }
  try {
    const TSpectralSystem system(S, k, static_cast<int>(m));
    TUnmixWork work(k);
    std::vector<double> y(m), c(static_cast<std::size_t>(k));
    for (std::size_t j = 0; j < m; ++j) y[j] = static_cast<double>((j * 7) % 5) - 1;
    for (const auto method : {TUnmixMethod::lsq, TUnmixMethod::nonneg, TUnmixMethod::nnls})
      system.Solve(method, y.data(), c.data(), work);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
