#pragma once
// What the average window computes besides the means themselves: the x axis
// of its curve, its text file, and a spectrum made from it.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vortalis {

class TData;
class TDataList;

// The object's linear values: the object itself, or where some channel
// holds display coordinates (a log display scale), a child "Linear" of
// linear values, so that such a channel is not counted or averaged in its
// display coordinates beside linear ones.
std::shared_ptr<TData> LinearValues(const std::shared_ptr<TData>& data, const TDataList& list);

// What the average window averages: LinearValues. For "Normalized Average" (the object's Compensate flag) the values
// compensated with the file's own spillover matrix; when there is none, or
// it does not fit the channels, `why` says so and the values stay
// uncompensated. The object itself when it holds linear values already.
std::shared_ptr<TData> AverageSource(const std::shared_ptr<TData>& data, const TDataList& list, std::string& why);

// Centre wavelengths (nm) of the 32 detectors of spectral data.
std::span<const double> SpectralWavelengths();

// x of each drawn parameter: with `wavelengths` and at least 32 parameters,
// the first 32 against SpectralWavelengths(); otherwise every parameter at
// its 0-based index.
std::vector<double> AverageAxis(int parameters, bool wavelengths);

struct TAverageSeries {
  std::string title;
  std::vector<double> x, y;
};

// Per series a line with its title, then one line " x y" per point, each
// number in the shortest text that reads back to the same double.
std::string AverageFileText(const std::vector<TAverageSeries>& series);

// The trimmed name, "Default" when that is empty.
std::string SpectrumName(std::string_view typed);
// The values, divided by their largest one when `normalize` and that is not 0.
std::vector<double> SpectrumValues(std::vector<double> values, bool normalize);

}  // namespace vortalis
