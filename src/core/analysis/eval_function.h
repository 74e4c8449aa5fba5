#pragma once
// The fitting engine under the band models: model functions with bounded,
// fixable and groupable parameters (TEvalFunction), their sum (TFunctionList),
// and the damped Gauss-Newton least-squares driver (TMinimi, Hisq2).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vortalis {

class TBinaryReader;
class TBinaryWriter;

// An abstract model function y = f(x; p) with per-parameter bounds, a fixed
// flag and a group number (parameters of different functions with the same
// non-zero group are fitted as one shared parameter). Its peak statistics are
// computed on the abscissae of the last Fit.
class TEvalFunction {
 public:
  TEvalFunction() = default;
  virtual ~TEvalFunction() = default;
  TEvalFunction(const TEvalFunction&) = delete;
  TEvalFunction& operator=(const TEvalFunction&) = delete;

  int ParCount() const { return fParCount; }
  // Resizes every per-parameter array; new elements are zero / false.
  void SetParCount(int n);

  double Height() const { return GetHeight(); }
  double Position() const { return GetPosition(); }
  double Width() const { return GetWidth(); }
  bool Enabled() const { return GetEnabled(); }

  virtual double GetHeight() const;  // Eval(Mode())
  virtual void SetHeight(double x);
  virtual double GetPosition() const;
  virtual void SetPosition(double x);
  virtual void SetWidth(double x);
  virtual double GetWidth() const;
  virtual bool GetEnabled() const;
  virtual void SetEnabled(bool b);
  virtual double GetAmax(int i) const;
  virtual double GetAmin(int i) const;
  virtual void SetAmax(int i, double v);
  virtual void SetAmin(int i, double v);
  virtual double GetPar(int i) const;
  virtual void SetPar(int i, double v);

  // The record of the function: version 2, ParCount, pars, amins, amaxs,
  // ParGroups, ParInds, ParFixes, XValues. Reading accepts version 1 (no
  // XValues) and raises "Stream Read Error" on a short or inconsistent record.
  virtual void SaveToStream(TBinaryWriter& w) const;
  virtual void LoadFromStream(TBinaryReader& r);

  virtual double Area() const;  // 1 here
  virtual double PeakMedian() const;
  virtual double PeakMean() const;
  virtual double PeakVariance() const;
  virtual double Sigma() const;
  // f(x); when dy is not empty it has ParCount elements and receives df/dp_k.
  virtual double Eval(double x, std::span<double> dy = {}) const = 0;
  virtual double Mode() const;
  // Prepares a fit on (X, Y): stores X for the peak statistics; band shapes
  // also set starting values and bounds.
  virtual bool Fit(std::span<const double> X, std::span<const double> Y);
  // ParCount, Enabled, pars, bounds, groups and fixes (not ParInds, XValues).
  virtual void CopyTo(TEvalFunction& dest) const;
  // Coefficient of variation in percent, one decimal; 100 when undefined.
  virtual double CV() const;

  bool GetParFix(int i) const;
  void SetParFix(int i, bool b);
  int GetPargroup(int i) const;
  void SetPargroup(int i, int g);
  void ZeroPars();
  // The discrete area: sum of f over the elements of X.
  double Area(std::span<const double> X) const;
  // f at every element of X.
  std::vector<double> EvalAll(std::span<const double> X) const;
  // The same, with dY[k][i] = df/dp_k at X[i].
  std::vector<double> EvalAll(std::span<const double> X, std::vector<std::vector<double>>& dY) const;

  // The abscissae of the last Fit.
  std::vector<double> XValues;
  // Index of each parameter in the free vector of the current fit, -1 when
  // not free; filled by TFunctionList::GetPars.
  std::vector<std::int32_t> ParInds;

 protected:
  // Parameter i exists (an index outside 0 .. ParCount-1 is a caller's bug).
  void CheckIndex(int i) const;
  // Raises "Stream Read Error" unless the loaded ParCount suits the class.
  virtual void CheckLoadedParCount() const {}

  std::vector<double> pars, amins, amaxs;
  std::vector<std::int32_t> ParGroups;
  std::vector<bool> ParFixes;

 private:
  int fParCount = 0;
  bool fEnabled = true;
};

// Peak statistics over a grid of abscissae, shared by functions whose own
// forms do not apply.
double PeakMeanOn(const TEvalFunction& f, std::span<const double> x);
double PeakMedianOn(const TEvalFunction& f, std::span<const double> x);
double PeakVarianceOn(const TEvalFunction& f, std::span<const double> x);

// The model as a sum of functions; the list does not own them.
class TFunctionList {
 public:
  void Add(TEvalFunction* f) { fItems.push_back(f); }
  int Count() const { return static_cast<int>(fItems.size()); }
  TEvalFunction& operator[](int i) const { return *fItems.at(static_cast<std::size_t>(i)); }
  std::span<TEvalFunction* const> Items() const { return fItems; }
  // Sum of ParCount over all items.
  int Parnum() const;
  // The flat free-parameter vector with its bounds; fills every item's
  // ParInds. Members of a group share one element; the last one in list
  // order supplies its value and bounds.
  void GetPars(std::vector<double>& P, std::vector<double>& Lo, std::vector<double>& Hi) const;

 private:
  std::vector<TEvalFunction*> fItems;
};

// The model callback of the minimizer: from parameters P, the model values Yt
// at X (n of them) and the derivative rows dY (row j, n values, at dY[j*n]).
using THisqModel = std::function<void(std::span<const double> X, std::span<double> Yt, std::span<double> dY,
                                      std::span<const double> P)>;
// Called once per pass with the pass number and the sum of squares.
using TDemoProc = std::function<void(int iteration, double sumOfSquares)>;

inline constexpr int kHisqFailed = -10;
// The minimizer stops at the latest in the pass numbered this (counting from
// 0); a fit that needed all of them did not settle.
inline constexpr int kHisqLastPass = 100;

// The bounded least-squares minimizer: a damped Gauss-Newton iteration with
// a Marquardt-type diagonal factor. p is replaced by the best parameters
// seen. Returns the number of passes made (>= 0), or kHisqFailed; `reason`
// then says why (a singular normal matrix, a parameter without influence,
// a model that is not finite at the start). A pass that fits exactly (sum
// of squares 0) ends the fit as a success, and one whose sum of squares is
// not finite ends it at the best parameters seen.
int Hisq2(std::span<const double> X, std::span<const double> Y, std::vector<double>& p, std::span<const double> lo,
          std::span<const double> hi, std::vector<bool>& free, const THisqModel& model, const TDemoProc& demo,
          std::string* reason = nullptr);

// Drives one fit of a function list.
class TMinimi {
 public:
  // Fits the sum of the enabled functions of `funcs` to (X, Y) and leaves the
  // result in their parameters. Each function's Fit must have set starting
  // values and bounds. On failure the parameters become 0 clamped into their
  // bounds and the result is false.
  bool Minimize(std::span<const double> X, std::span<const double> Y, TFunctionList& funcs);

  std::string LastError;  // empty after a successful fit
  int Passes = 0;         // passes of the last fit
  TDemoProc OnDemo;

 private:
  void PutPars(std::span<const double> P) const;
  void Model(std::span<const double> X, std::span<double> Yt, std::span<double> dY, std::span<const double> P);

  TFunctionList* flist = nullptr;
  std::vector<double> pars, amin, amax;
  std::vector<bool> pr;
  std::vector<double> fDy;  // one function's derivatives at one point
};

// Rounds to one decimal, halves to even.
double RoundOneDecimal(double v);

}  // namespace vortalis
