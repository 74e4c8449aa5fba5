#pragma once
// A spillover matrix as files and keywords give it: one row per fluorochrome
// and one column per detector, named as the channels are.
#include <cstddef>
#include <string>
#include <vector>

namespace vortalis {

struct TSpillMatrix {
  std::vector<std::string> fluorochromes;  // rows
  std::vector<std::string> detectors;      // columns
  std::vector<double> values;              // rows x columns, row-major
  // The values already are the compensation matrix (detectors x
  // fluorochromes), as Gating-ML's matrix-inverted-already says.
  bool invertedAlready = false;

  std::size_t Rows() const { return fluorochromes.size(); }
  std::size_t Columns() const { return detectors.size(); }
  bool operator==(const TSpillMatrix&) const = default;
};

}  // namespace vortalis
