#pragma once
// Spillover compensation: compensated = raw[:, detectors] x inverse(S), S
// holding one row per fluorochrome and one column per detector. Detectors are
// matched to channels by name, never by position.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/fcs/spill_matrix.h"

namespace vortalis {

class TDataSet;

// A spillover matrix from text: a header of detector names, then one row of
// numbers per fluorochrome, optionally led by the fluorochrome's name (the
// header then may have a corner field). Without names the fluorochromes take
// the detectors' names. Fields are separated by tabs or commas, lines end in
// LF, CR LF or CR, and lines above the header (a matrix name, say, as other
// analysis programs write them) are passed over. `where` names the source in
// messages. Throws std::runtime_error naming the line that is wrong.
TSpillMatrix ParseSpillCsv(std::string_view text, const std::string& where);
TSpillMatrix ReadSpillCsv(const std::string& path);

// The data set's own $SPILLOVER / SPILL matrix (already parsed by the reader),
// with the data set's channel names; empty when it has none.
TSpillMatrix SpillFromDataSet(const TDataSet& ds);

// The matrix to compensate `data` with: the CSV file `matrixFile`, or the
// object's own data set's matrix when `matrixFile` is empty. Throws
// std::runtime_error ("<file> has no spillover matrix ...") when it has none.
TSpillMatrix CompensationMatrix(const TData& data, const std::string& matrixFile);

// Inverse of a square n x n row-major matrix by Gauss-Jordan elimination with
// partial pivoting; throws std::runtime_error when it is singular.
std::vector<double> InvertMatrix(std::span<const double> m, std::size_t n);

// A matrix bound to the channels of one table.
class TCompensation {
 public:
  // Detectors are matched to the channels' short names, or their long names
  // when given. Throws std::runtime_error naming every detector that names
  // no channel, when the matrix is not square and `square` is asked for, or
  // when it cannot be inverted. A non-square matrix (more detectors than
  // fluorochromes) is unmixed by least squares.
  TCompensation(const TSpillMatrix& m, std::span<const std::string> channelNames, bool square = true,
                std::span<const std::string> longNames = {});

  // The channel index of every detector.
  const std::vector<int>& DetectorChannels() const { return fDetectorChannels; }
  const TSpillMatrix& Matrix() const { return fMatrix; }
  // Fluorochrome index of `name` (ignoring case), -1 when none.
  int Fluorochrome(std::string_view name) const;

  // out[f][e] = sum over detectors d of in[d][e] * inverse[d][f] for `events`
  // events; in holds one column per detector, out one per fluorochrome.
  void Apply(std::span<const double* const> in, std::span<double* const> out, std::size_t events) const;
  // The same on the calling thread alone, for work the worker pool already shares out.
  void ApplyOnThisThread(std::span<const double* const> in, std::span<double* const> out, std::size_t events) const;

 private:
  // Apply for the cache-sized blocks [first, last) of the events.
  void ApplyBlocks(const double* const* in, double* const* out, std::size_t events, std::size_t first,
                   std::size_t last) const;

  TSpillMatrix fMatrix;
  std::vector<int> fDetectorChannels;
  std::vector<double> fInverse;  // detectors x fluorochromes
};

// Index of the channel called `name`: short name, long name or display name,
// ignoring case; -1 when none.
int FindChannel(std::span<const std::string> shortNames, std::span<const std::string> longNames, std::string_view name);

// The short names of the object's channels (what FCS matrices and Gating-ML
// files name channels by).
std::vector<std::string> ChannelShortNames(const TData& data);

// "Compensate": a child "Comp" whose matrix channels hold the compensated
// values; the other channels (time, scatter) are copied.
std::shared_ptr<TData> Compensated(const std::shared_ptr<TData>& source, const TSpillMatrix& m, const TDataList& list);

// The spillover matrix of the file the object comes from (its root's data
// set); empty when it has none.
TSpillMatrix OwnSpillMatrix(const TData& data);

}  // namespace vortalis
