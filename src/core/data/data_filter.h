#pragma once
// The channel selection and normalisation applied to an event before it is
// projected onto principal components: which channels are kept, optional
// normalisation to unit length, optional hyperspherical coordinates, then
// standardising or centring with the stored mean and deviation.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vortalis {

class TBinaryReader;
class TBinaryWriter;

class TDataFilter {
 public:
  TDataFilter() = default;

  // The kept channels' values in `FIndices` order; all values when no
  // channel list is set.
  std::vector<double> Shrink(std::span<const double> values) const;
  // A zero vector of `size` with values[i] put at FIndices[i]; positions
  // beyond `size` and indices beyond the values are left out. Without a
  // channel list the values keep their own positions, as Shrink kept them.
  std::vector<double> Expand(std::span<const double> values, int size) const;
  // Shrink, then the optional normalisation, hyperspherical conversion and
  // standardising / centring.
  std::vector<double> Pass(std::span<const double> values) const;

  int GetCount() const { return static_cast<int>(Fevects.size()); }
  int GetOutputLength() const { return static_cast<int>(FIndices.size()); }

  const std::vector<int>& Indices() const { return FIndices; }
  const std::vector<double>& Deviation() const { return FDeviation; }
  const std::vector<double>& Mean() const { return FMean; }
  const std::vector<std::vector<double>>& Evects() const { return Fevects; }
  void SetIndices(std::vector<int> v) { FIndices = std::move(v); }
  void SetDeviation(std::vector<double> v) { FDeviation = std::move(v); }
  void SetMean(std::vector<double> v) { FMean = std::move(v); }
  void SetEvects(std::vector<std::vector<double>> v) { Fevects = std::move(v); }

  // Record version 4 is written; versions 1 to 4 are read. A damaged record
  // throws EStreamReadError saying at which byte of the stream it broke.
  // `Normalized` is not part of the record.
  void SaveToStream(TBinaryWriter& w) const;
  static std::unique_ptr<TDataFilter> LoadFromStream(TBinaryReader& r);

  // 0 standardise, 1 centre, anything else neither; -1 when created.
  std::int32_t PCAType = -1;
  bool Normalized = false;
  bool Hyper = false;
  bool Includer = false;

 private:
  std::vector<int> FIndices;
  std::vector<double> FDeviation;
  std::vector<double> FMean;
  std::vector<std::vector<double>> Fevects;
};

}  // namespace vortalis
