#pragma once
// Principal components of a data object as its plot window offers them: the
// object's filter made from chosen channels and given the decomposition, so
// that its components become plot axes ("PC0", "PC1", ...); gates drawn on
// those axes following a new filter; ".pca" files holding one filter.
#include <memory>
#include <string>
#include <vector>

#include "core/analysis/pca.h"

namespace vortalis {

class TData;
class TDataFilter;
class TDataList;

struct TPcaRequest {
  std::vector<int> indices;          // the checked channels, in list order
  int matrixType = kPcaCorrelation;  // 0 correlation, 1 covariation, 2 cross-products
  int solver = kSolverQL;
  bool hyper = false;       // "HyperSpherical"
  bool normalized = false;  // "Normalize "
};

// The decomposition of the object's events on the chosen channels (each
// event passed through the new filter first). The filter then takes its
// mean, scale, eigenvectors and matrix type and replaces the object's
// filter (see SetPcaFilter). Throws std::invalid_argument "PCA needs at least
// two parameters" or "Void data file" and leaves the object's filter alone;
// a channel index outside the object is refused the same way.
std::unique_ptr<TPcamy> DoPCA(TData& data, const TPcaRequest& request, const TDataList& list);

// Names of the analysed variables: "R", "PHI0", "PHI1", ... in hyperspherical
// mode, else the channels' names.
std::vector<std::string> PcaVariableNames(const TData& data, const TPcaRequest& request);

// The results window's three grids as text, cells [row][column]:
// eigenvalues with their percentage and running percentage (both left empty
// when the eigenvalues sum to 0); eigenvectors as columns under "PC0",
// "PC1", ..., one row per variable headed by its name; the analysed matrix
// headed by the variable names.
// Numbers in fixed notation with 4 decimals.
struct TPcaTables {
  std::vector<std::vector<std::string>> evals, evecs, matrix;
};
TPcaTables PcaTables(const TPcamy& pca);

// Makes `filter` the object's filter. Every gated child whose gate takes an
// axis from one principal component of the old filter gets the new filter and
// that component's new axis, and is re-gated (with its own children); gates
// whose component the new filter does not have keep their own filter.
void SetPcaFilter(TData& data, std::unique_ptr<TDataFilter> filter, const TDataList& list);

// ".pca": one filter record. Saving replaces the file whole or leaves it
// untouched. Loading reads defensively: a file that is not a filter record
// (damaged, cut short, too large, or with eigenvectors that do not fit its
// channel list) throws EReadError naming the file and the fault.
void SavePcaFile(const TDataFilter& filter, const std::string& path);
std::unique_ptr<TDataFilter> LoadPcaFile(const std::string& path);
// Throws std::invalid_argument when the filter reads a channel the object
// does not have.
void CheckFilterFits(const TDataFilter& filter, const TData& data);

}  // namespace vortalis
