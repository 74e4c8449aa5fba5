#pragma once
// Principal component analysis of a table of events x parameters: the
// correlation, covariance or second-moment matrix of the parameters, its
// eigenvalues (largest first) and eigenvectors (one per row), found by
// Householder reduction with implicit QL iteration or by cyclic Jacobi
// rotations.
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vortalis {

class TColumn;

// Matrix types.
constexpr int kPcaCorrelation = 0;  // standardised variables
constexpr int kPcaCovariance = 1;   // centred variables
constexpr int kPcaMoments = 2;      // uncentred second moments
// Eigen-solvers; any value other than kSolverQL means Jacobi.
constexpr int kSolverQL = 0;
constexpr int kSolverJacobi = 1;

// Sweeps over every off-diagonal pair the Jacobi solver makes at most.
constexpr int kJacobiMaxIterations = 100000;

// Eigenvalues in decreasing order and the eigenvectors as rows (row i
// belongs to values[i]), each of unit length.
struct TEigenSystem {
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;
};

// Both take a symmetric n x n matrix (only its lower triangle is read).
// EigenQL throws "Too many iterations!" when an eigenvalue does not settle in
// 30 QL steps; EigenJacobi when `maxIterations` sweeps do not bring the
// off-diagonal entries down.
TEigenSystem EigenQL(const std::vector<std::vector<double>>& a);
TEigenSystem EigenJacobi(const std::vector<std::vector<double>>& a, int maxIterations = kJacobiMaxIterations);

// Gives rows begin .. end - 1 of the table into `block`: the value of
// parameter j of row begin + k at block[k * stride + j]. Called from several
// threads at once for different ranges.
using TRowBlockSource = std::function<void(int begin, int end, double* block, int stride)>;

class TPcamy {
 public:
  // One row per event, every row as long as the first. Fewer than two rows
  // compute nothing (every field stays empty). Throws std::invalid_argument
  // for rows of different lengths or a value that is not a finite number,
  // "Too many iterations!" and "Mat not OK" as the solvers and the inverse
  // raise them.
  void Create(std::span<const std::vector<double>> rows, int pcaType, int solver);
  void Create(std::span<const std::vector<float>> rows, int pcaType, int solver);
  // The events of the given columns (all of one length): the matrix in one
  // pass over the values, split over the worker pool.
  void Create(std::span<const TColumn> columns, int pcaType, int solver);
  // Any table given block by block.
  void Create(int events, int parameters, const TRowBlockSource& source, int pcaType, int solver);

  // The dot product of `values` with eigenvector k over their common length.
  double Projection(int k, std::span<const double> values) const;
  // Replaces every row x by its projections (x . evects[j] for every j).
  void Projection(std::vector<std::vector<double>>& rows) const;
  void Projection(std::vector<std::vector<float>>& rows) const;
  // Component scores of every event of the columns the decomposition was
  // made from: each event standardised (type 0), centred (type 1) or taken as
  // it is (type 2), then projected; out[e * GetCount() + j] is component j
  // of event e. Runs on the worker pool.
  void Scores(std::span<const TColumn> columns, std::span<double> out) const;

  int GetCount() const { return static_cast<int>(evects.size()); }
  int PcaType() const { return fType; }

  std::vector<double> evals;                // largest first
  std::vector<double> mean;                 // per parameter (types 0 and 1)
  std::vector<double> StdDev;               // per parameter scale (type 0; 1 where not scaled)
  // Type 0: the parameters that do not vary (a standard deviation of 0, or
  // below 1e-12 of the mean: rounding), left unscaled with correlation 0 to
  // every other one; in index order.
  std::vector<int> Unscaled;
  std::vector<std::vector<double>> evects;  // row i belongs to evals[i]
  std::vector<std::vector<double>> cormat;  // the matrix that was decomposed
  std::vector<std::vector<double>> inv;     // inverse of the eigenvector matrix
  std::vector<std::string> Parnames;        // names of the analysed variables, set by the caller

 private:
  void Solve(int solver);
  int fType = kPcaCorrelation;
};

// Says which parameters a correlation analysis left unscaled and why, named
// by Parnames (else by index): "Not scaled, since they do not vary: B, C
// (each stands alone as a component of eigenvalue 1)"; empty when none.
std::string UnscaledNote(const TPcamy& pca);

}  // namespace vortalis
