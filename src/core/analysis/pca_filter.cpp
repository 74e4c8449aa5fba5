/*
 * Runs a principal component analysis on chosen channels of a data object and installs the result
 * as the object's filter. DoPCA checks the request, builds a filter and feeds TPcamy the events,
 * either as plain columns or passed through that filter. It then copies the mean, scale and
 * eigenvectors into the filter and hands it to SetPcaFilter. SetPcaFilter reads the gates'
 * components with the old filter before the swap and rebuilds their axes with the new one after
 * it. PcaTables turns a finished decomposition into text grids, and the ".pca" functions save one
 * filter and load one with checks on every size and value.
 */
#include "core/analysis/pca_filter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/base/file_input.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/plots/projection.h"

namespace vortalis {

namespace {

// A filter of a thousand channels takes 8 MB; anything far beyond is not one.
constexpr std::uintmax_t kMaxPcaFileBytes = 64u << 20;

// The axis vector of component k alone, as the plot builds it from the
// object's current filter.
std::vector<double> ComponentAxis(const TData& data, int k) {
  // Items are numbered with the p channels first and the filter's components after them, so
  // component k is item p + k; with no filter there are only the p channel items.
  const int p = data.GetCaseSize();
  const int items = p + (data.filter ? data.filter->GetCount() : 0);
  const int checked[] = {p + k};
  return UpdateProjection(data, items, checked, {}).xvector;
}

// The component of the object's filter whose axis `v` is, -1 when none.
int ComponentOf(const TData& data, const std::vector<double>& v) {
  // Tries components in order and returns the first whose axis matches `v` in every entry within
  // 1e-9; an axis of another length never matches. It reads data.filter, so it names components of
  // whatever filter the object holds at the call.
  const int count = data.filter ? data.filter->GetCount() : 0;
  for (int k = 0; k < count; ++k) {
    const std::vector<double> axis = ComponentAxis(data, k);
    if (axis.size() != v.size()) continue;
    double d = 0;
    for (std::size_t i = 0; i < v.size(); ++i) d = std::max(d, std::fabs(axis[i] - v[i]));
    if (d <= 1e-9) return k;
  }
  return -1;
}

}  // namespace

// Gives one name per chosen index: in hyperspherical mode indices {4, 7, 9} give R, PHI0, PHI1.
std::vector<std::string> PcaVariableNames(const TData& data, const TPcaRequest& request) {
  std::vector<std::string> names;
  if (request.hyper) {
    names.push_back("R");
    for (std::size_t i = 1; i < request.indices.size(); ++i) names.push_back("PHI" + std::to_string(i - 1));
  } else {
    for (int p : request.indices) names.push_back(data.Desc(p).GetName());
  }
  return names;
}

TPcaTables PcaTables(const TPcamy& pca) {
  const std::size_t n = pca.evals.size();
  const auto number = [](double v) { return FormatFixed(v, 4); };
  TPcaTables t;
  t.evals = {{"Eigenvalues"}, {"Percent"}, {"Cum Percent"}};
  double sum = 0;
  for (double v : pca.evals) sum += v;
  double cumulative = 0;
  for (std::size_t i = 0; i < n; ++i) {
    t.evals[0].push_back(number(pca.evals[i]));
    // Percentages are of the eigenvalue sum: eigenvalues 3 and 1 give 75 and 25, running 75 and
    // 100.
    const double percent = sum != 0 ? 100 * pca.evals[i] / sum : 0;
    cumulative += percent;
    t.evals[1].push_back(sum != 0 ? number(percent) : "");
    t.evals[2].push_back(sum != 0 ? number(cumulative) : "");
  }
  const auto name = [&](std::size_t i) { return i < pca.Parnames.size() ? pca.Parnames[i] : std::to_string(i); };
  // One column per component, one row per variable: column i + 1, row r + 1
  // holds element r of eigenvector i, under a row naming the components.
  std::vector<std::string> components{""};
  for (std::size_t i = 0; i < pca.evects.size(); ++i) components.push_back("PC" + std::to_string(i));
  t.evecs.push_back(std::move(components));
  // The number of variable rows is taken from the number of eigenvectors; an entry an eigenvector
  // lacks prints as 0.
  for (std::size_t r = 0; r < pca.evects.size(); ++r) {
    std::vector<std::string> row{name(r)};
    for (const auto& v : pca.evects) row.push_back(number(r < v.size() ? v[r] : 0.0));
    t.evecs.push_back(std::move(row));
  }
  std::vector<std::string> head{""};
  for (std::size_t j = 0; j < pca.cormat.size(); ++j) head.push_back(name(j));
  t.matrix.push_back(std::move(head));
  for (std::size_t i = 0; i < pca.cormat.size(); ++i) {
    std::vector<std::string> row{name(i)};
    for (double v : pca.cormat[i]) row.push_back(number(v));
    t.matrix.push_back(std::move(row));
  }
  return t;
}

std::unique_ptr<TPcamy> DoPCA(TData& data, const TPcaRequest& request, const TDataList& list) {
  // All checks come before anything is built, so a refused request leaves the object untouched.
  if (request.indices.size() < 2) throw std::invalid_argument("PCA needs at least two parameters");
  if (data.Getevents() == 0) throw std::invalid_argument("Void data file");
  for (int p : request.indices)
    if (p < 0 || p >= data.GetCaseSize())
      throw std::invalid_argument("PCA: " + data.GetFullName() + " has no channel " + std::to_string(p));

  auto filter = std::make_unique<TDataFilter>();
  filter->SetIndices(request.indices);
  // The filter holds PCAType -1 while the events go through it, and gets its real matrix type only
  // once the decomposition has filled in its statistics.
  filter->PCAType = -1;
  filter->Hyper = request.hyper;
  filter->Normalized = request.normalized;
  filter->Includer = true;

  auto fpca = std::make_unique<TPcamy>();
  const int events = data.Getevents();
  const int outputs = filter->GetOutputLength();
  // In this case the column overload gets the raw channels directly, with no Pass call per event.
  if (!request.hyper && !request.normalized) {
    // The filter then only picks the channels: read them as columns.
    std::vector<TColumn> columns;
    for (int p : request.indices) columns.push_back(data.Column(p));
    fpca->Create(columns, request.matrixType, request.solver);
  } else {
    const TDataFilter& f = *filter;
    fpca->Create(
        events, outputs,
        [&](int begin, int end, double* block, int stride) {
          // Each call makes its own row buffer, so the threads calling the source at once never
          // share one; event e lands at offset (e - begin) * stride of the block.
          std::vector<double> row(static_cast<std::size_t>(data.GetCaseSize()));
          for (int e = begin; e < end; ++e) {
            data.CopyRow(e, row);
            const std::vector<double> passed = f.Pass(row);
            std::copy(passed.begin(), passed.end(), block + static_cast<std::size_t>(e - begin) * stride);
          }
        },
        request.matrixType, request.solver);
  }
  // Reached only when Create succeeded; an exception from it discards the new filter and leaves
  // the object's filter as it was.
  fpca->Parnames = PcaVariableNames(data, request);
  filter->SetMean(fpca->mean);
  filter->SetDeviation(fpca->StdDev);
  filter->SetEvects(fpca->evects);
  filter->PCAType = request.matrixType;
  SetPcaFilter(data, std::move(filter), list);
  return fpca;
}

void SetPcaFilter(TData& data, std::unique_ptr<TDataFilter> filter, const TDataList& list) {
  struct TFollow {
    std::shared_ptr<TData> kid;
    int kx = -1, ky = -1;
  };
  // Which component each gate's axes were, read with the filter they were
  // drawn with.
  std::vector<TFollow> follow;
  // Only plain gates with an axis in PCA mode are followed. A gate is skipped when either of its
  // PCA axes matches no component; kx or ky stays -1 for an axis not in PCA mode.
  for (const auto& kid : data.GetKids(list)) {
    const TGate* g = kid->gate.get();
    if (!g || g->kind != TGateType::gtGate || !(g->PCAModeX || g->PCAModeY)) continue;
    TFollow f{kid};
    if (g->PCAModeX && (f.kx = ComponentOf(data, g->x)) < 0) continue;
    if (g->PCAModeY && (f.ky = ComponentOf(data, g->y)) < 0) continue;
    follow.push_back(f);
  }
  // The swap comes only after every gate's component was read, since ComponentOf and ComponentAxis
  // both read data.filter.
  data.filter = std::move(filter);
  const int count = data.filter ? data.filter->GetCount() : 0;
  for (const TFollow& f : follow) {
    // A component beyond the new filter's count (any component, when the new filter is null)
    // leaves that gate and its filter as they were.
    if (f.kx >= count || f.ky >= count) continue;
    TGate& g = *f.kid->gate;
    if (f.kx >= 0) g.x = ComponentAxis(data, f.kx);
    if (f.ky >= 0) g.y = ComponentAxis(data, f.ky);
    // Each followed gate gets its own copy of the filter, then its link is rebuilt.
    g.filter = std::make_unique<TDataFilter>(*data.filter);
    Relink(*f.kid, CreateLink(data, g), list);
  }
}

void SavePcaFile(const TDataFilter& filter, const std::string& path) {
  TBinaryWriter w;
  filter.SaveToStream(w);
  WriteFileAtomically(path, w.Bytes());
}

std::unique_ptr<TDataFilter> LoadPcaFile(const std::string& path) {
  RequireRegularFile(path);
  std::error_code ec;
  // The size is checked before the whole file is read into memory.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw EReadError(path, ec.message());
  if (size > kMaxPcaFileBytes)
    throw EReadError(path, std::to_string(size) + " bytes is far more than a PCA filter takes");
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  TBinaryReader r(bytes);
  std::unique_ptr<TDataFilter> f;
  try {
    f = TDataFilter::LoadFromStream(r);
  } catch (const EStreamReadError& e) {
    throw EReadError(path, e.what());
  }
  // Bytes left after the record mean the file is more than one filter and are refused.
  if (!r.AtEnd())
    throw EReadError(
        path, std::to_string(r.Remaining()) + " bytes after the filter record at byte " + std::to_string(r.Position()));
  // Upper channel bounds need a data object and are left to CheckFilterFits. Here negative indices
  // are refused, mean and deviation must hold 0 or n values, there may be at most n eigenvectors,
  // every value must be finite and every eigenvector exactly n long.
  const std::size_t n = f->Indices().size();
  for (int p : f->Indices())
    if (p < 0) throw EReadError(path, "channel index " + std::to_string(p) + " is negative");
  const auto fits = [n](std::size_t size) { return size == 0 || size == n; };
  if (!fits(f->Mean().size()) || !fits(f->Deviation().size()))
    throw EReadError(path, "the mean or deviation does not have one value per channel (" + std::to_string(n) + ")");
  if (f->Evects().size() > n)
    throw EReadError(path, std::to_string(f->Evects().size()) + " eigenvectors for " + std::to_string(n) + " channels");
  const auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  bool allFinite = finite(f->Mean()) && finite(f->Deviation());
  for (const auto& row : f->Evects()) allFinite = allFinite && finite(row);
  if (!allFinite) throw EReadError(path, "the filter holds a value that is not a finite number");
  for (std::size_t k = 0; k < f->Evects().size(); ++k)
    if (f->Evects()[k].size() != n)
      throw EReadError(path, "eigenvector " + std::to_string(k) + " has " + std::to_string(f->Evects()[k].size()) +
                                 " entries for " + std::to_string(n) + " channels");
  return f;
}

void CheckFilterFits(const TDataFilter& filter, const TData& data) {
  // The channel is reported 1-based (index 4 is channel 5); negative indices were already refused
  // when loading.
  for (int p : filter.Indices())
    if (p >= data.GetCaseSize())
      throw std::invalid_argument("The PCA filter uses channel " + std::to_string(p + 1) + ", which " +
                                  data.GetFullName() + " does not have (" + std::to_string(data.GetCaseSize()) +
                                  " channels)");
}

}  // namespace vortalis
