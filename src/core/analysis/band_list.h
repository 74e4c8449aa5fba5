#pragma once
// Band shapes that describe a histogram of one channel (DNA content, for
// example) as a sum of bands plus an optional polynomial baseline, and the
// band list that fits them together, reports their areas and shares and
// stores itself in a binary record.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/eval_function.h"

namespace vortalis {

class TBandList;

struct TPointF {
  float X = 0, Y = 0;
};

// The common band record.
class TBandPars : public TEvalFunction {
 public:
  TBandPars() = default;

  virtual const char* ClassName() const { return "TBandPars"; }
  // Reads a class name and the band of that class; an unknown name is logged
  // as "Unknown Class: <name>" and ends the read with "Stream Read Error".
  static std::unique_ptr<TBandPars> CreateFromStream(TBinaryReader& r);
  // A new, empty band of the named class (any case); null when unknown.
  static std::unique_ptr<TBandPars> CreateByName(const std::string& name);

  // The band form: class name, function record, B0, Band, statistics, Name,
  // Ban, Allow, Below, then the class's own tail. Reading starts after the
  // class name (CreateFromStream reads it).
  void SaveToStream(TBinaryWriter& w) const override;
  void LoadFromStream(TBinaryReader& r) override;

  // A band without a shape of its own contributes nothing.
  double Eval(double x, std::span<double> dy = {}) const override;
  // Enabled when (Allow, or neither Ban nor Below) and the Enabled flag is set.
  bool GetEnabled() const override;
  // 100 * sqrt(Variance) / Average, one decimal, when Average > 0; else 100.
  double BandCV() const;
  // A whole copy through the band form, only into a band of the same class.
  void CopyTo(TEvalFunction& dest) const override;
  // The free parameters that ended on a bound after a fit, as "parameter k
  // (value) at its lower|upper bound". A lower bound of 0 is where an absent
  // part of the band (an empty comb tooth) rests, a result rather than a limit.
  virtual std::vector<std::string> ParametersOnBounds() const;

  // The points of (X, Y) inside the band's window [Band.X, Band.Y]: from the
  // first x >= Band.X through the following run of x <= Band.Y.
  void Window(std::span<const double> X, std::span<const double> Y, std::span<const double>& xw,
              std::span<const double>& yw) const;

  double B0 = 0;
  std::int32_t Index = 0;  // not stored
  TPointF Band;            // the band's window: X left end, Y right end
  double Count = 0, Average = 0, Variance = 0;
  std::string Name;
  bool Ban = false, Allow = false, Below = false;
  double PValue = 0;

 protected:
  // The class's own fields after the band form.
  virtual void SaveTail(TBinaryWriter&) const {}
  virtual void LoadTail(TBinaryReader&) {}
};

// A Gaussian A * exp(-((x - B) / C)^2), cut to 0 from 5 widths on.
class TGaussBand : public TBandPars {
 public:
  TGaussBand();
  const char* ClassName() const override { return "TGaussBand"; }

  double A() const { return pars[0]; }
  double B() const { return pars[1]; }
  double C() const { return pars[2]; }
  void SetA(double v) { pars[0] = v; }
  void SetB(double v) { pars[1] = v; }
  void SetC(double v) { pars[2] = v; }

  double Eval(double x, std::span<double> dy = {}) const override;
  using TEvalFunction::Area;
  double Area() const override;   // A * C * sqrt(pi)
  double Sigma() const override;  // C / sqrt(2)
  double Mode() const override;
  double PeakMean() const override;
  double PeakMedian() const override;
  double PeakVariance() const override;
  double CV() const override;
  // Starting values and bounds from the highest point of the band's window.
  bool Fit(std::span<const double> X, std::span<const double> Y) override;

  // Normal tail probabilities of Average (or x) under (Mean, Variance).
  virtual double LeftP(double Mean, double Variance) const;
  virtual double RightP(double Mean, double Variance) const;
  virtual double BothP(double Mean, double Variance) const;
  virtual double LeftP(double x, double Mean, double Variance) const;
  virtual double RightP(double x, double Mean, double Variance) const;
  virtual double BothP(double x, double Mean, double Variance) const;

 protected:
  // The fitting window's bins and its first highest one, after the start
  // values are reset; false when the window is empty.
  struct TPeak {
    std::span<const double> x, y;
    std::size_t top = 0;
  };
  bool FindPeak(std::span<const double> X, std::span<const double> Y, TPeak& peak);
  void SaveTail(TBinaryWriter& w) const override;
  void LoadTail(TBinaryReader& r) override;
  void CheckLoadedParCount() const override;
};

// A Gaussian in ln x: A * exp(-((ln x - B) / C)^2) / x for x > 0.
class TLogGaussBand : public TGaussBand {
 public:
  const char* ClassName() const override { return "TLogGaussBand"; }

  double Eval(double x, std::span<double> dy = {}) const override;
  double GetPosition() const override;  // e^B
  void SetPosition(double x) override;  // B = L(x), for x > 0
  double Mode() const override;
  double PeakMean() const override;
  double PeakMedian() const override;
  double PeakVariance() const override;
  double CV() const override;
  bool Fit(std::span<const double> X, std::span<const double> Y) override;
};

// L(x) = ln(x + sqrt(x^2 + 1)) - ln 2: finite at 0, ln x for large x.
double LogPosition(double x);

// A flat-topped peak h * exp(-(((x - P) / W)^2)^p).
class TFlatTopBand : public TBandPars {
 public:
  TFlatTopBand();
  const char* ClassName() const override { return "TFlatTopBand"; }
  double Eval(double x, std::span<double> dy = {}) const override;
  using TEvalFunction::Area;
  // h * W * 2 * Gamma(1 + 1 / (2p)), the integral of the shape (the
  // Gaussian's A * C * sqrt(pi) at p = 1).
  double Area() const override;
  // Starting values from the window and a fit of this band alone.
  bool Fit(std::span<const double> X, std::span<const double> Y) override;

 protected:
  void CheckLoadedParCount() const override;
};

// A comb of GCount equally spaced Gaussians of one width: pars[0] the first
// centre, pars[1] the last, pars[2] the width, pars[3 + k] the heights.
class TMultiGBand : public TBandPars {
 public:
  TMultiGBand();
  const char* ClassName() const override { return "TMultiGBand"; }

  int GCount() const { return ParCount() - 3; }
  void SetGCount(int g);  // at least 2

  double Eval(double x, std::span<double> dy = {}) const override;
  using TEvalFunction::Area;
  double Area() const override;
  double GetHeight() const override;  // the largest height
  void SetHeight(double x) override;  // every height
  double GetPosition() const override;
  // Moves the whole comb so that its middle lands on x.
  void SetPosition(double x) override;
  bool Fit(std::span<const double> X, std::span<const double> Y) override;

 protected:
  void CheckLoadedParCount() const override;
};

// A band made of a list of Gaussian bands; parameter n is parameter n mod 3
// of band n div 3 of the list.
class TGaussMixture : public TBandPars {
 public:
  TGaussMixture();
  ~TGaussMixture() override;
  const char* ClassName() const override { return "TGaussMixture"; }

  int MaxGaussNumber() const { return fMaxGaussNumber; }
  void SetMaxGaussNumber(int n) { fMaxGaussNumber = n; }
  TBandList& List() { return *fList; }
  const TBandList& List() const { return *fList; }

  double GetAmax(int i) const override;
  double GetAmin(int i) const override;
  void SetAmax(int i, double v) override;
  void SetAmin(int i, double v) override;
  double GetPar(int i) const override;
  void SetPar(int i, double v) override;

  double Eval(double x, std::span<double> dy = {}) const override;
  using TEvalFunction::Area;
  double Area() const override;
  double GetPosition() const override;  // area-weighted band positions
  // On 1024 points from the list's Left to its Right.
  double Mode() const override;
  double PeakMean() const override;
  double PeakMedian() const override;
  double PeakVariance() const override;
  double Sigma() const override;
  // None: the Gaussians and their windows are the mixture's own making;
  // only the sum is judged.
  std::vector<std::string> ParametersOnBounds() const override { return {}; }

  // Stores X and fits the list.
  bool Fit(std::span<const double> X, std::span<const double> Y) override;
  // Adds Gaussians one by one over the window, each starting on an equal
  // share of the window's counts, until the residuals pass a runs test
  // (p > 0.05; bins without counts where the curve expects none left out)
  // or MaxGaussNumber is reached. A failed fit, or a window without counts,
  // is logged as "Fitting Error" and keeps the bands so far.
  void PreFit(std::span<const double> X, std::span<const double> Y);
  // One new mixture per peak of this mixture's curve over the elements of X
  // inside its window.
  std::unique_ptr<TBandList> Split(std::span<const double> X) const;

 protected:
  void SaveTail(TBinaryWriter& w) const override;
  void LoadTail(TBinaryReader& r) override;

 private:
  std::vector<double> Grid() const;
  TEvalFunction& Member(int i, int& k) const;

  int fMaxGaussNumber = 50;
  std::unique_ptr<TBandList> fList;
};

// p-value of the Wald-Wolfowitz runs test on the signs of residuals.
double RunsTestPValue(std::span<const double> residuals);
// The standard normal distribution function.
double NormalCdf(double u);

// A polynomial sum_k pars[k] * x^k.
class TBaseLine : public TEvalFunction {
 public:
  TBaseLine() { SetOrder(1); }
  int Order() const { return ParCount() - 1; }
  // ParCount becomes o + 1; every bound +-3.4028234663852886e38.
  void SetOrder(int o);
  double Eval(double x, std::span<double> dy = {}) const override;
};

// An owning list of bands with a baseline (order 1, disabled at first).
class TBandList {
 public:
  TBandList();
  ~TBandList();
  TBandList(const TBandList&) = delete;
  TBandList& operator=(const TBandList&) = delete;

  int Count() const { return static_cast<int>(fBands.size()); }
  // Band i; std::out_of_range outside 0 .. Count-1.
  TBandPars& operator[](int i) const { return *fBands.at(static_cast<std::size_t>(i)); }
  TBaseLine& Base() const { return *fBase; }
  // Appends a band; returns its index.
  int Add(std::unique_ptr<TBandPars> band);
  // Appends a TGaussBand with A = aa, B = bb, C = cc; returns its index.
  int Add(double aa, double bb, double cc);
  // Replaces the contents by a copy of `list`; returns the new count.
  int Add(const TBandList& list);
  void Clear() { fBands.clear(); }

  // C of every Gaussian band (log-Gaussian ones included); Sigma sets C to
  // value * sqrt(2).
  void SetC(double value);
  void SetSigma(double value);
  double Left() const;   // smallest window start; 0 when empty
  double Right() const;  // largest window end; 0 when empty

  double Eval(double x) const;
  std::vector<double> Eval(std::span<const double> X) const;
  // Fits the enabled bands: each band's own Fit on the list's window, then
  // all of them together, with the baseline of order `baseOrder` over all of
  // (X, Y) when the baseline is enabled.
  bool Fit(std::span<const double> X, std::span<const double> Y, int baseOrder = 3);
  // Every band's area, enabled or not.
  double Area() const;
  std::vector<double> VectorArea(std::span<const double> X) const;
  // Percent of the total area, one decimal (halves to even); 0 when the
  // total is not positive.
  double AreaPercent(int n) const;
  double MeanC() const;
  double MeanCweighed() const;

  // Version 2: baseline record, band count, bands. Reading also takes the
  // older version 1 list of Gaussians and leaves the list as it was when the
  // record is damaged ("Stream Read Error").
  void SaveToStream(TBinaryWriter& w) const;
  void LoadFromStream(TBinaryReader& r);

  // Why the last Fit failed (empty after a success) and the passes of its
  // joint fit.
  std::string LastError;
  int LastPasses = 0;

 private:
  void LoadVersion1(TBinaryReader& r);

  std::vector<std::unique_ptr<TBandPars>> fBands;
  std::unique_ptr<TBaseLine> fBase;
};

// The part of (X, Y) between lo and hi: from the first x >= lo through the
// following run of x <= hi (X ascending).
void CutWindow(std::span<const double> X, std::span<const double> Y, double lo, double hi, std::span<const double>& xw,
               std::span<const double>& yw);

}  // namespace vortalis
