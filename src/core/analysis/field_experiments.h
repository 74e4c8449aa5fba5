#pragma once
// The two experimental views. Experiment I ("Field"): a pairwise density of
// every event, D_i = ln(1 + sum over j != i of 1 / |x_i - x_j|^2), its
// 1024-bin histogram and that histogram's Wiener-filtered form, and a field
// plot of events against reference vectors. Experiment II ("Claster"): the
// 1024-bin histogram of every channel.
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/multi_thread.h"

namespace vortalis {

class TData;

// Experiment I compares every pair of events; above this many events the
// window offers a random sample of this size instead.
constexpr int kFieldSampleSize = 50000;
constexpr int kFieldBins = 1024;

// `size` distinct event indices out of [0, events), ascending, drawn at
// random from `seed`; all events when size >= events.
std::vector<std::int32_t> SampleEvents(int events, int size, std::uint32_t seed);

// D of every chosen event, computed on the worker pool. Only the chosen
// events take part, on both sides of each pair. Pairs at distance 0 are
// left out.
class TFieldDensities : public TCustomMulti {
 public:
  TFieldDensities(TMultiThread& pool, const TData& d, std::vector<std::int32_t> events);
  int Events() const { return fN; }
  // Starts on the pool; OnTerminate reports completion on the main thread.
  // Progress() of the pool tells how far it is, Stop() cancels.
  void Start() { Run(fN, kChunk); }
  void Compute() { RunAndWait(fN, kChunk); }
  const std::vector<double>& D() const { return fD; }

 protected:
  void ProcessChunk(int threadNum, int index, int size, int& count, const std::atomic<bool>& aborted) override;

 private:
  static constexpr int kChunk = 64;
  int fN = 0, fP = 0;
  std::vector<double> fValues;  // the chosen events' rows, row-major
  std::vector<double> fD;
};

// Counts of D in kFieldBins bins: bin = round((D - min) / (max - min) * 1023).
// When every D is the same, all of them count in bin 0 (their distance from
// the minimum is 0). Values that are not finite are left out.
std::vector<double> FieldHistogram(std::span<const double> d);

// In-place radix-2 fast Fourier transform (forward: e^(-2 pi i jk / n)), no
// scaling; the size must be a power of 2.
void Fft(std::span<std::complex<double>> a, bool inverse);

// The Wiener filter of the counts (their number a power of 2): noise level
// from neighbour differences, b = noise / 8, every coefficient of the
// transform divided by n and weighted by P / (P + b), transformed back.
std::vector<double> WienerFilter(std::span<const double> c);

// Reference vectors of the field plot and the projection of events on them.
class TFieldBase {
 public:
  // The average vector of `d` scaled to unit length, labelled with its name.
  void AddVector(const TData& d);
  const std::vector<std::vector<double>>& Vectors() const { return fVectors; }
  const std::vector<std::string>& labels() const { return fLabels; }
  // The points of the base series: with V > 2 vectors, V points at angles
  // 2 pi k / V on a circle of radius 1 / cos(pi / V); none otherwise.
  std::vector<std::pair<double, double>> BasePoints() const;
  // Every event as a unit-length copy v of its values, drawn at
  // x = sum d_k^2 u_k, y = sum d_k^2 w_k with d_k the distance from v to
  // vector k and (u_k, w_k) the direction of base point k. Throws when the
  // channel count differs from the vectors'.
  void Project(const TData& d, std::vector<double>& xs, std::vector<double>& ys) const;

 private:
  std::vector<std::vector<double>> fVectors;
  std::vector<std::string> fLabels;
};

// Experiment II: a kFieldBins-bin histogram of every channel.
struct TChannelHistogram {
  std::vector<double> x, y;
};
std::vector<TChannelHistogram> ChannelHistograms(const TData& d);

}  // namespace vortalis
