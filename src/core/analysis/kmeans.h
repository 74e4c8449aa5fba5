#pragma once
// Two clusterings: a one-dimensional k-means over the bins of a histogram
// (bins weighted by their counts), and a bisecting k-means over vectors of
// single-precision values (the events of a data object on chosen channels).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vortalis {

class Histogram;
class TData;
class TNSingleMatrix;

// One population of a histogram, in bin numbers.
struct TMeanStddev {
  double Mean = 0, Stddev = 0;
  std::int32_t n1 = 0, n2 = 0;  // first and last bin
  double v1 = 0, v2 = 0;        // free for the caller
};

// Splits counts[1 .. L-2] (the first and last entries are ignored) into at
// most k populations, in bin order; with `merge`, overlapping neighbours are
// merged and the ranges recomputed. Throws std::invalid_argument for k <= 0
// or fewer used bins than k, for a zero total and for no non-zero bin.
std::vector<TMeanStddev> KMeans(std::span<const double> counts, int k, bool merge);
// The same on a histogram's counts, with RefineResult as the merge flag.
std::vector<TMeanStddev> KMeans(const Histogram& histogram, int k, bool RefineResult);

// Samples as a sample-major table of singles: row i is sample i.
struct TSampleView {
  const float* data = nullptr;
  std::size_t samples = 0, features = 0;
  const float* Row(std::size_t i) const { return data + i * features; }
};

struct TBipolarResult {
  std::vector<bool> labels;  // true: the second cluster
  std::vector<float> centre1, centre2;
  std::size_t count1 = 0, count2 = 0;
  double spread1 = 0, spread2 = 0;  // sqrt(sum d^2 / (count - 1))
};

// 2-means of the samples listed in `members` (labels and the rest follow
// that order), started from two different random members; the labelling
// runs on the worker pool. Throws std::invalid_argument "Bypolar K_Means
// Number of Samples is less then 2!" for fewer than 2 members.
TBipolarResult BipolarKMeans(const TSampleView& samples, std::span<const std::uint32_t> members, std::uint32_t seed);

struct TKMeansResult {
  std::vector<std::vector<float>> centres;  // one per cluster
  std::vector<std::int32_t> labels;         // cluster of each sample
  std::vector<std::size_t> counts;          // members of each cluster
};

// Bisecting k-means: 2-means on everything, then the most spread cluster is
// split again until there are k clusters or the most spread one has spread 0.
// Throws std::invalid_argument "Number of Clusters Must be more then 1" for
// k <= 1.
TKMeansResult BisectingKMeans(const TSampleView& samples, int k, std::uint32_t seed = 20240117);

// The data matrix's form: below the number of samples, the bisecting k-means
// of its samples; otherwise every sample is its own cluster.
TKMeansResult BTree_K_means(const TNSingleMatrix& matrix, int k, std::uint32_t seed = 20240117);
TKMeansResult BTree_K_means(const TSampleView& samples, int k, std::uint32_t seed = 20240117);
// The events of a data object on the given channels.
TKMeansResult BTree_K_means(const TData& data, std::span<const int> channels, int k, std::uint32_t seed = 20240117);

}  // namespace vortalis
