#include "core/analysis/band_list.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/base/text_codec.h"
#include "core/shell/syslog.h"

namespace vortalis {

namespace {

// The fewest bytes a band form (empty name, no parameters, version-1
// function record) and a version-1 Gaussian record can take: a count larger
// than the bytes left divided by these cannot be real.
constexpr std::size_t kMinBandBytes = 4 + 32 + 4 + 8 + 8 + 32 + 4 + 3;
constexpr std::size_t kMinVersion1RecordBytes = 4 + 32 + 8 + 32 + 4 + 1;
// Mixtures hold band lists that may hold mixtures; a damaged record must not
// nest deep enough to exhaust the stack.
constexpr int kMaxNesting = 16;
thread_local int gNesting = 0;

struct TNestingGuard {
  TNestingGuard() {
    if (++gNesting > kMaxNesting) {
      --gNesting;
      throw EStreamReadError("Stream Read Error: bands nested more than " + std::to_string(kMaxNesting) + " deep");
    }
  }
  ~TNestingGuard() { --gNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;
};

}  // namespace

// ---------------------------------------------------------------- band factory

std::unique_ptr<TBandPars> TBandPars::CreateByName(const std::string& name) {
  if (SameText(name, "TBandPars")) return std::make_unique<TBandPars>();
  if (SameText(name, "TGaussBand")) return std::make_unique<TGaussBand>();
  if (SameText(name, "TLogGaussBand")) return std::make_unique<TLogGaussBand>();
  if (SameText(name, "TFlatTopBand")) return std::make_unique<TFlatTopBand>();
  if (SameText(name, "TMultiGBand")) return std::make_unique<TMultiGBand>();
  if (SameText(name, "TGaussMixture")) return std::make_unique<TGaussMixture>();
  return nullptr;
}

std::unique_ptr<TBandPars> TBandPars::CreateFromStream(TBinaryReader& r) {
  const TNestingGuard guard;
  const std::string name = r.ReadWideString();
  auto band = CreateByName(name);
  if (!band) {
    // The band form carries no length by which the rest of an unknown band
    // could be skipped, so the read cannot go on.
    ShowError("Unknown Class: " + name);
    throw EStreamReadError("Stream Read Error: unknown band class \"" + name + "\"");
  }
  band->LoadFromStream(r);
  return band;
}

// ---------------------------------------------------------------- TGaussMixture

TGaussMixture::TGaussMixture() : fList(std::make_unique<TBandList>()) {}
TGaussMixture::~TGaussMixture() = default;

TEvalFunction& TGaussMixture::Member(int i, int& k) const {
  CheckIndex(i);
  const int band = i / 3;
  k = i % 3;
  if (band >= fList->Count()) throw std::out_of_range("TGaussMixture: parameter " + std::to_string(i) + " has no band");
  return (*fList)[band];
}

double TGaussMixture::GetAmax(int i) const {
  int k;
  return Member(i, k).GetAmax(k);
}
double TGaussMixture::GetAmin(int i) const {
  int k;
  return Member(i, k).GetAmin(k);
}
void TGaussMixture::SetAmax(int i, double v) {
  int k;
  Member(i, k).SetAmax(k, v);
}
void TGaussMixture::SetAmin(int i, double v) {
  int k;
  Member(i, k).SetAmin(k, v);
}
double TGaussMixture::GetPar(int i) const {
  int k;
  return Member(i, k).GetPar(k);
}
void TGaussMixture::SetPar(int i, double v) {
  int k;
  Member(i, k).SetPar(k, v);
}

double TGaussMixture::Eval(double x, std::span<double> dy) const {
  std::fill(dy.begin(), dy.end(), 0.0);
  double f = 0;
  std::vector<double> d;
  for (int a = 0; a < fList->Count(); ++a) {
    const TBandPars& band = (*fList)[a];
    if (!band.GetEnabled()) continue;
    if (dy.empty()) {
      f += band.Eval(x);
      continue;
    }
    d.assign(static_cast<std::size_t>(band.ParCount()), 0.0);
    f += band.Eval(x, d);
    for (std::size_t k = 0; k < 3 && k < d.size(); ++k) {
      const std::size_t j = 3 * static_cast<std::size_t>(a) + k;
      if (j < dy.size()) dy[j] = d[k];
    }
  }
  return f;
}

double TGaussMixture::Area() const { return fList->Area(); }

double TGaussMixture::GetPosition() const {
  double sa = 0, sap = 0;
  for (int i = 0; i < fList->Count(); ++i) {
    const double a = (*fList)[i].Area();
    sa += a;
    sap += a * (*fList)[i].GetPosition();
  }
  return sa == 0 ? sap : sap / sa;
}

std::vector<double> TGaussMixture::Grid() const {
  constexpr int kPoints = 1024;
  const double lo = fList->Left(), hi = fList->Right();
  std::vector<double> x(kPoints);
  for (int i = 0; i < kPoints; ++i) x[static_cast<std::size_t>(i)] = lo + (hi - lo) * i / (kPoints - 1);
  return x;
}

double TGaussMixture::Mode() const {
  const auto x = Grid();
  std::size_t best = 0;
  double top = Eval(x[0]);
  for (std::size_t i = 1; i < x.size(); ++i)
    if (const double v = Eval(x[i]); v > top) {
      top = v;
      best = i;
    }
  return x[best];
}
double TGaussMixture::PeakMean() const { return PeakMeanOn(*this, Grid()); }
double TGaussMixture::PeakMedian() const { return PeakMedianOn(*this, Grid()); }
double TGaussMixture::PeakVariance() const { return PeakVarianceOn(*this, Grid()); }
double TGaussMixture::Sigma() const { return std::sqrt(std::max(0.0, PeakVariance())); }

bool TGaussMixture::Fit(std::span<const double> X, std::span<const double> Y) {
  XValues.assign(X.begin(), X.end());
  return fList->Fit(X, Y);
}

void TGaussMixture::PreFit(std::span<const double> X, std::span<const double> Y) {
  XValues.assign(X.begin(), X.end());
  fList->Clear();
  SetParCount(0);
  std::span<const double> xw, yw;
  Window(X, Y, xw, yw);
  // Each Gaussian starts on an equal share of the counts rather than on an
  // equal stretch of x: on a finely binned histogram a stretch between two
  // peaks, or in a tail, holds no counts, and a Gaussian there has nothing
  // to fit and makes the whole fit fail.
  std::vector<double> cumulative(xw.size() + 1, 0.0);
  for (std::size_t j = 0; j < xw.size(); ++j) cumulative[j + 1] = cumulative[j] + std::max(yw[j], 0.0);
  const double total = cumulative.back();
  if (!(total > 0) || xw.size() < 3) {
    ShowError("Fitting Error");
    return;
  }
  // The first bin at which the counts so far pass `share` of the total.
  const auto binAt = [&](double share) {
    const auto it = std::upper_bound(cumulative.begin() + 1, cumulative.end(), share * total);
    return std::min<std::size_t>(static_cast<std::size_t>(it - cumulative.begin()) - 1, xw.size() - 1);
  };
  for (;;) {
    fList->Add(std::make_unique<TGaussBand>());
    const int N = fList->Count();
    for (int i = 0; i < N; ++i) {
      auto& band = static_cast<TGaussBand&>((*fList)[i]);
      std::size_t a = binAt(static_cast<double>(i) / N), b = binAt(static_cast<double>(i + 1) / N);
      // At least three bins, so that the window has a width to start from.
      while (b - a < 2 && (a > 0 || b + 1 < xw.size())) {
        if (b + 1 < xw.size()) ++b;
        if (b - a < 2 && a > 0) --a;
      }
      band.Band.X = static_cast<float>(xw[a]);
      band.Band.Y = static_cast<float>(xw[b]);
      const std::size_t top = a + static_cast<std::size_t>(std::max_element(yw.begin() + static_cast<std::ptrdiff_t>(a),
                                                                              yw.begin() + static_cast<std::ptrdiff_t>(b) + 1) -
                                                             (yw.begin() + static_cast<std::ptrdiff_t>(a)));
      band.SetA(yw[top]);
      band.SetB(xw[top]);
      band.SetC((static_cast<double>(band.Band.Y) - band.Band.X) / 4);
    }
    SetParCount(3 * N);
    if (!fList->Fit(xw, yw)) {
      ShowError("Fitting Error");
      return;
    }
    // Bins where nothing was counted and nothing is expected say nothing
    // about the shape; on a fine binning their long runs would fail the test.
    const auto model = fList->Eval(xw);
    std::vector<double> residuals;
    for (std::size_t j = 0; j < xw.size(); ++j)
      if (yw[j] != 0 || model[j] >= 0.5) residuals.push_back(yw[j] - model[j]);
    if (RunsTestPValue(residuals) > 0.05 || N >= fMaxGaussNumber) return;
  }
}

std::unique_ptr<TBandList> TGaussMixture::Split(std::span<const double> X) const {
  auto result = std::make_unique<TBandList>();
  std::span<const double> xw, unused;
  CutWindow(X, X, Band.X, Band.Y, xw, unused);
  const std::vector<double> q = EvalAll(xw);
  const auto addSegment = [&](std::size_t from, std::size_t to) {
    auto part = std::make_unique<TGaussMixture>();
    part->Band = {static_cast<float>(xw[from]), static_cast<float>(xw[to])};
    part->SetMaxGaussNumber(fMaxGaussNumber);
    for (int i = 0; i < fList->Count(); ++i) {
      const TBandPars& band = (*fList)[i];
      const double pos = band.GetPosition();
      if (pos < xw[from] || pos > xw[to]) continue;
      auto copy = std::make_unique<TGaussBand>();
      if (std::string_view(band.ClassName()) == copy->ClassName()) {
        band.CopyTo(*copy);
      } else {
        for (int k = 0; k < 3 && k < band.ParCount(); ++k) {
          copy->SetPar(k, band.GetPar(k));
          copy->SetAmin(k, band.GetAmin(k));
          copy->SetAmax(k, band.GetAmax(k));
        }
        copy->Band = band.Band;
        copy->Name = band.Name;
      }
      part->List().Add(std::move(copy));
    }
    part->SetParCount(3 * part->List().Count());
    result->Add(std::move(part));
  };
  std::size_t start = 0;
  bool peak = false;
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    if (!peak) {
      peak = q[i - 1] < q[i] && q[i] > q[i + 1];
    } else if (q[i - 1] > q[i] && q[i] < q[i + 1]) {
      addSegment(start, i);
      start = i + 1;
      peak = false;
    }
  }
  if (peak && start + 1 < q.size()) addSegment(start, q.size() - 1);
  return result;
}

void TGaussMixture::SaveTail(TBinaryWriter& w) const {
  w.WriteInt32(2);
  w.WriteInt32(fMaxGaussNumber);
  fList->SaveToStream(w);
}

void TGaussMixture::LoadTail(TBinaryReader& r) {
  const std::int32_t version = r.ReadInt32();
  int maxGauss = fMaxGaussNumber;
  if (version > 1) maxGauss = r.ReadInt32();
  auto list = std::make_unique<TBandList>();
  list->LoadFromStream(r);
  // Parameter n lives in band n div 3: the record must have three
  // parameters per band and bands with at least three.
  if (ParCount() != 3 * list->Count())
    throw EStreamReadError("Stream Read Error: a mixture of " + std::to_string(list->Count()) + " bands with " +
                           std::to_string(ParCount()) + " parameters");
  for (int i = 0; i < list->Count(); ++i)
    if ((*list)[i].ParCount() < 3)
      throw EStreamReadError("Stream Read Error: a mixture band of fewer than 3 parameters");
  fList = std::move(list);
  fMaxGaussNumber = maxGauss;
}

// ---------------------------------------------------------------- TBandList

TBandList::TBandList() : fBase(std::make_unique<TBaseLine>()) {
  fBase->SetOrder(1);
  fBase->SetEnabled(false);
}

TBandList::~TBandList() = default;

int TBandList::Add(std::unique_ptr<TBandPars> band) {
  band->Index = Count();
  fBands.push_back(std::move(band));
  return Count() - 1;
}

int TBandList::Add(double aa, double bb, double cc) {
  auto band = std::make_unique<TGaussBand>();
  band->SetA(aa);
  band->SetB(bb);
  band->SetC(cc);
  return Add(std::move(band));
}

int TBandList::Add(const TBandList& list) {
  if (&list == this) return Count();
  TBinaryWriter w;
  list.SaveToStream(w);
  TBinaryReader r(w.Bytes());
  LoadFromStream(r);
  return Count();
}

void TBandList::SetC(double value) {
  for (auto& b : fBands)
    if (auto* g = dynamic_cast<TGaussBand*>(b.get())) g->SetC(value);
}

void TBandList::SetSigma(double value) { SetC(value * std::numbers::sqrt2); }

double TBandList::Left() const {
  if (fBands.empty()) return 0;
  float v = fBands.front()->Band.X;
  for (const auto& b : fBands) v = std::min(v, b->Band.X);
  return v;
}

double TBandList::Right() const {
  if (fBands.empty()) return 0;
  float v = fBands.front()->Band.Y;
  for (const auto& b : fBands) v = std::max(v, b->Band.Y);
  return v;
}

double TBandList::Eval(double x) const {
  double s = 0;
  for (const auto& b : fBands)
    if (b->GetEnabled()) s += b->Eval(x);
  if (fBase->GetEnabled()) s += fBase->Eval(x);
  return s;
}

std::vector<double> TBandList::Eval(std::span<const double> X) const {
  std::vector<double> y(X.size());
  for (std::size_t i = 0; i < X.size(); ++i) y[i] = Eval(X[i]);
  return y;
}

bool TBandList::Fit(std::span<const double> X, std::span<const double> Y, int baseOrder) {
  if (X.size() != Y.size()) throw std::invalid_argument("TBandList.Fit: X and Y differ in length");
  LastError.clear();
  LastPasses = 0;
  if (Y.empty()) {
    LastError = "there are no points to fit";
    return false;
  }
  std::span<const double> xw, yw;
  CutWindow(X, Y, Left(), Right(), xw, yw);
  TFunctionList functions;
  for (int i = 0; i < Count(); ++i) {
    TBandPars& band = *fBands[static_cast<std::size_t>(i)];
    if (!band.GetEnabled()) continue;
    if (!band.Fit(xw, yw)) {
      LastError = "band " + std::to_string(i + 1) + (band.Name.empty() ? "" : " (" + band.Name + ")") +
                  " could not be fitted: its window holds no point or its own fit failed";
      return false;
    }
    functions.Add(&band);
  }
  TMinimi minimi;
  bool ok;
  if (fBase->GetEnabled()) {
    fBase->SetOrder(baseOrder);
    fBase->ZeroPars();
    functions.Add(fBase.get());
    ok = minimi.Minimize(X, Y, functions);
  } else {
    ok = minimi.Minimize(xw, yw, functions);
  }
  LastPasses = minimi.Passes;
  if (!ok) LastError = minimi.LastError;
  return ok;
}

double TBandList::Area() const {
  double s = 0;
  for (const auto& b : fBands) s += b->Area();
  return s;
}

std::vector<double> TBandList::VectorArea(std::span<const double> X) const {
  std::vector<double> a;
  a.reserve(fBands.size());
  for (const auto& b : fBands) a.push_back(b->Area(X));
  return a;
}

double TBandList::AreaPercent(int n) const {
  const double total = Area();
  if (!(total > 0)) return 0;
  return std::nearbyint(1000 * (*this)[n].Area() / total) / 10;
}

double TBandList::MeanC() const {
  double s = 0;
  int n = 0;
  for (const auto& b : fBands)
    if (const auto* g = dynamic_cast<const TGaussBand*>(b.get()); g && g->GetEnabled()) {
      s += g->C();
      ++n;
    }
  return n == 0 ? 0 : s / n;
}

double TBandList::MeanCweighed() const {
  double sca = 0, sa = 0;
  for (const auto& b : fBands)
    if (const auto* g = dynamic_cast<const TGaussBand*>(b.get()); g && g->GetEnabled()) {
      sca += g->C() * std::fabs(g->A());
      sa += std::fabs(g->A());
    }
  return sa == 0 ? sca : sca / sa;
}

void TBandList::SaveToStream(TBinaryWriter& w) const {
  w.WriteInt32(2);
  fBase->TEvalFunction::SaveToStream(w);
  w.WriteInt32(Count());
  for (const auto& b : fBands) b->SaveToStream(w);
}

void TBandList::LoadFromStream(TBinaryReader& r) {
  const std::int32_t version = r.ReadInt32();
  if (version == 1) {
    LoadVersion1(r);
    return;
  }
  // Read into new objects and take them over only when the whole record
  // was read, so that a damaged record leaves the list as it was.
  TBaseLine base;
  base.LoadFromStream(r);
  const std::size_t count = r.ReadCount(kMinBandBytes);
  std::vector<std::unique_ptr<TBandPars>> bands;
  for (std::size_t i = 0; i < count; ++i) {
    bands.push_back(TBandPars::CreateFromStream(r));
    bands.back()->Index = static_cast<std::int32_t>(i);
  }
  const bool enabled = fBase->GetEnabled();
  base.CopyTo(*fBase);
  fBase->SetEnabled(enabled);
  fBase->XValues = std::move(base.XValues);
  fBase->ParInds = std::move(base.ParInds);
  fBands = std::move(bands);
}

void TBandList::LoadVersion1(TBinaryReader& r) {
  const std::size_t count = r.ReadCount(kMinVersion1RecordBytes);
  std::vector<std::unique_ptr<TBandPars>> bands;
  for (std::size_t i = 0; i < count; ++i) {
    auto g = std::make_unique<TGaussBand>();
    const std::int32_t recordVersion = r.ReadInt32();
    g->B0 = r.ReadDouble();
    g->SetA(r.ReadDouble());
    g->SetB(r.ReadDouble());
    g->SetC(r.ReadDouble());
    g->Band.X = r.ReadSingle();
    g->Band.Y = r.ReadSingle();
    g->Count = r.ReadDouble();
    g->Average = r.ReadDouble();
    g->Variance = r.ReadDouble();
    g->PValue = r.ReadDouble();
    g->Name = r.ReadWideString();
    g->Ban = r.ReadBool();
    if (recordVersion > 1) {
      g->Allow = r.ReadBool();
      g->Below = r.ReadBool();
    }
    g->Index = static_cast<std::int32_t>(i);
    bands.push_back(std::move(g));
  }
  fBands = std::move(bands);
}

}  // namespace vortalis
