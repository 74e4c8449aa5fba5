#include "core/analysis/average.h"

#include <algorithm>
#include <array>
#include <exception>

#include "core/analysis/compensation.h"
#include "core/analysis/scale_objects.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/fcs/fcs_reader.h"

namespace vortalis {

namespace {

// Whether some of the object's values are display coordinates: its file
// put a channel on the hyperlog scale ($PnE decades, or a $PnD of "Log",
// which the descriptors' log flag does not follow), or a descriptor says log.
bool OnDisplayScale(const TData& data) {
  for (int p = 0; p < data.GetCaseSize(); ++p)
    if (data.Desc(p).log) return true;
  const auto root = data.Grandpa();
  if (!root || !root->dataset) return false;
  const auto& scales = root->dataset->Scales;
  return std::any_of(scales.begin(), scales.end(),
                     [](const TScale& s) { return s.scaletype == TScaleType::stHyperlog; });
}

}  // namespace

std::shared_ptr<TData> AverageSource(const std::shared_ptr<TData>& data, const TDataList& list, std::string& why) {
  why.clear();
  if (!data) return data;
  if (data->Compensate) {
    const TSpillMatrix m = OwnSpillMatrix(*data);
    if (m.values.empty()) {
      why = "not compensated: " + data->GetFullName() + " has no spillover matrix";
    } else {
      try {
        return Compensated(data, m, list);
      } catch (const std::exception& e) {
        why = std::string("not compensated: ") + e.what();
      }
    }
  }
  return LinearValues(data, list);
}

std::shared_ptr<TData> LinearValues(const std::shared_ptr<TData>& data, const TDataList& list) {
  return data && OnDisplayScale(*data) ? LinearChild(data, list) : data;
}

std::span<const double> SpectralWavelengths() {
  static constexpr std::array<double, 32> kNm = {408, 422, 435, 449, 463, 476, 490, 503, 517, 531, 544,
                                                 558, 571, 585, 599, 612, 626, 640, 653, 667, 680, 694,
                                                 708, 721, 735, 748, 762, 776, 789, 803, 816, 830};
  return kNm;
}

std::vector<double> AverageAxis(int parameters, bool wavelengths) {
  const auto nm = SpectralWavelengths();
  if (wavelengths && parameters >= static_cast<int>(nm.size())) return {nm.begin(), nm.end()};
  std::vector<double> x(static_cast<std::size_t>(std::max(parameters, 0)));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  return x;
}

std::string AverageFileText(const std::vector<TAverageSeries>& series) {
  std::string text;
  for (const auto& s : series) {
    text += s.title + "\n";
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i)
      text += " " + FormatShortest(s.x[i]) + " " + FormatShortest(s.y[i]) + "\n";
  }
  return text;
}

std::string SpectrumName(std::string_view typed) {
  while (!typed.empty() && static_cast<unsigned char>(typed.front()) <= ' ') typed.remove_prefix(1);
  while (!typed.empty() && static_cast<unsigned char>(typed.back()) <= ' ') typed.remove_suffix(1);
  return typed.empty() ? std::string("Default") : std::string(typed);
}

std::vector<double> SpectrumValues(std::vector<double> values, bool normalize) {
  if (!normalize || values.empty()) return values;
  const double largest = *std::max_element(values.begin(), values.end());
  if (largest != 0)
    for (double& v : values) v /= largest;
  return values;
}

}  // namespace vortalis
