#pragma once
// The data object: a table of events (rows) by parameters (columns) of
// doubles, a descriptor per parameter, a colour per event and an optional
// parent whose events it is a subset of.
//
// Ownership: data objects live in std::shared_ptr. The data list, each child
// (for its parent) and each window hold one; nothing frees an object by hand.
// Objects are made only through the static Create/LoadFromStream
// functions, so shared_from_this() is always valid.
//
// Tree queries (kids, offspring, colour updates, change counter) scan a data
// list: by default the process-wide DataList(), which is the one the data
// list window shows; tests and other callers may pass a list of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/color.h"
#include "core/data/data_list.h"

namespace vortalis {

class TData;
class TGate;
class TDataFilter;
class TDataSet;
class Histogram;
class TBinaryReader;
class TBinaryWriter;
// Picture and frame sequence of an object made from images; defined by the
// image import, only carried here.
class TBitmap;
class TSequence;

// The colour new objects and their events start with.
constexpr TColor DefaultColor() { return 0; }

struct TParDescriptor {
  std::string pname;  // short name
  std::string sname;  // long name
  bool log = false;   // values are on a log scale
  double decade = 0;
  double base = 0;
  double resolution = 0;

  // pname + " / " + sname when both exist, else whichever exists.
  std::string GetName() const;
  // Splits at the first "/": before it pname, the rest sname (both trimmed);
  // without "/" the whole text is pname and sname is empty.
  void SetName(std::string_view text);

  bool operator==(const TParDescriptor&) const = default;
};

// A plate well's events inside a plate data object: X = index of its first
// event, Y = its event count.
struct TWellPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

struct TRGBWeight {
  double r = 0, g = 0, b = 0;
};

// Read access to the values of one channel, in event order, wherever they
// are stored (a gated child reads its parent's values through its link).
class TColumn {
 public:
  TColumn() = default;
  TColumn(const double* base, std::size_t stride, const std::int32_t* rows, std::size_t size)
      : fBase(base), fStride(stride), fRows(rows), fSize(size) {}
  double operator[](std::size_t e) const {
    const std::size_t i = fRows ? static_cast<std::size_t>(fRows[e]) : e;
    return fBase[i * fStride];
  }
  std::size_t size() const { return fSize; }
  bool empty() const { return fSize == 0; }
  // Copies the values into `out` (at least size() long).
  void CopyTo(std::span<double> out) const {
    for (std::size_t e = 0; e < fSize; ++e) out[e] = (*this)[e];
  }

 private:
  const double* fBase = nullptr;
  std::size_t fStride = 1;
  const std::int32_t* fRows = nullptr;
  std::size_t fSize = 0;
};

class TPredator {
 public:
  TPredator();
  virtual ~TPredator();
  TPredator(const TPredator&) = delete;
  TPredator& operator=(const TPredator&) = delete;

  std::int32_t PrizmIndex = -1;  // the "PRISM" channel, -1 when none
  std::shared_ptr<TBitmap> img;
  std::shared_ptr<TSequence> seq;
  double seqmax = 0, seqmin = 0, seqnorm = 0;
  std::weak_ptr<TData> NextData;  // not filled by the file import
  std::int32_t datasetnum = 0;    // FCS data set this object came from
  // The gate that selects this object's events from its parent (a gated
  // child); none for roots. Its name follows the short name and its colour
  // the native colour.
  std::unique_ptr<TGate> gate;

  TColor GetNativeColor() const { return fNativeColor; }
  // Also sets the gate's colour.
  void SetNativeColor(TColor c);

  bool GetIsSequence() const { return seq != nullptr; }
  bool GetIsSingle() const { return img != nullptr && seq == nullptr; }
  bool GetIsPicture() const { return img != nullptr || seq != nullptr; }

 protected:
  std::int32_t ftipchannel = -1;

 private:
  TColor fNativeColor;
};

class TData : public TPredator, public std::enable_shared_from_this<TData> {
 public:
  ~TData() override;

  // --- construction -------------------------------------------------------
  // Empty table: short name `name`, channels "Ch1", "Ch2", ..., every event
  // in the default colour.
  static std::shared_ptr<TData> Create(const std::string& name, int events, int parameters);
  // A child of `parent` (which it references) with the parent's descriptors,
  // folder and extension, and no events yet. Gated children are built on top
  // of this by Gated (gating.h).
  static std::shared_ptr<TData> Create(const std::string& newname, const std::shared_ptr<TData>& parent);
  // --- sizes and values -----------------------------------------------------
  int GetCaseSize() const { return fcasesize; }
  int Getevents() const { return fevents; }
  // Installs a finished root table of events x parameters (row-major).
  void TakeTable(int events, int parameters, std::vector<double> values);
  // Resizes descriptors, averages and every row (new values 0).
  void SetCaseSize(int n);
  // Resizes the table (new rows 0) and the root's colours (default colour)
  // or the child's link (new entries 0).
  void Setevents(int n);

  std::span<double> Row(int e);
  std::span<const double> Row(int e) const;
  // Unchecked: for inner loops that know their bounds.
  double At(int e, int p) const { return fTable[Offset(e, p)]; }
  double& At(int e, int p) { return fTable[Offset(e, p)]; }
  // The whole table, row-major, events x parameters.
  std::span<const double> Values() const { return fTable; }
  std::span<double> Values() { return fTable; }

  // Channel p's values (checked p).
  TColumn Column(int p) const;
  // Writes one value (unchecked, like At).
  void Set(int e, int p, double v) { fTable[Offset(e, p)] = v; }
  // Event e's values of every channel, copied into `out` (GetCaseSize() long).
  void CopyRow(int e, std::span<double> out) const;

  TParDescriptor& Desc(int p);
  const TParDescriptor& Desc(int p) const;
  const std::vector<TParDescriptor>& Descriptors() const { return fDesc; }
  // Channel display names in order.
  std::vector<std::string> ParNames() const;

  // For a child: for each of its events the index of that event in the
  // parent. Empty for a root.
  const std::vector<std::int32_t>& link() const { return fLink; }
  // Installs a child's selection: the object gets link.size() events (rows
  // keep their values up to the old count, new rows are 0). Only for
  // children.
  void SetLink(std::vector<std::int32_t> link);

  bool GetLogScale() const { return logscale; }
  void SetLogScale(bool v);

  // --- queries ----------------------------------------------------------------
  double maxinrow(int e) const;
  double mininrow(int e) const;
  double maxincol(int p) const;  // 0 without events
  double minincol(int p) const;
  double Absmax() const;  // 0 for an empty table
  double Absmin() const;
  double ParAverage(int p) const;  // 0 without events
  // Mean per parameter over events start..stop (both inclusive, clamped to
  // the events; start = stop = 0 means all). Also kept in summa().
  std::vector<double> Average(int start, int stop);
  // The same, and in `dev` the sample standard deviation per parameter; all
  // 0 for one event.
  std::vector<double> Average(std::vector<double>& dev, int start, int stop);
  const std::vector<double>& summa() const { return fSumma; }
  // First parameter whose display name equals `name` (trimmed, ignoring
  // case); -1 when none.
  int ParIndexByName(std::string_view name) const;
  // Renames the first parameter called `oldName`; false when there is none.
  bool RenamePar(std::string_view oldName, std::string_view newName);
  int GetSelectedCount() const { return static_cast<int>(Selected.size()); }
  // Appends channel p to Selected; an index out of range clears the list.
  void Select(int p);
  // Trigger value of an event: the largest value of its row.
  double Trigger(int e) const { return maxinrow(e); }
  // A 1024-bin histogram of every value of the table.
  std::unique_ptr<Histogram> Distribution() const;

  // Tag channel: the tag of event e is its rounded value in that channel.
  int Gettipchannel() const { return ftipchannel; }
  // Out of range (e.g. -1) clears the tags.
  void Settipchannel(int p);
  const std::vector<std::int32_t>& Tip() const { return fTip; }

  // --- tree -----------------------------------------------------------------
  std::shared_ptr<TData> GetParent() const { return fParent; }
  bool IsRoot() const { return fParent == nullptr; }
  // The root above this object (itself for a root).
  std::shared_ptr<TData> Grandpa();
  std::shared_ptr<const TData> Grandpa() const;
  // Children in data-list order; only listed objects count.
  int GetKidCount(const TDataList& list) const;
  std::shared_ptr<TData> GetKid(int i, const TDataList& list) const;
  std::vector<std::shared_ptr<TData>> GetKids(const TDataList& list) const;
  // All descendants, depth first, each level in data-list order.
  int GetOffspringCount(const TDataList& list) const;
  std::shared_ptr<TData> GetOffspring(int i, const TDataList& list) const;
  std::vector<std::shared_ptr<TData>> GetOffspringList(const TDataList& list) const;
  // First child with a gate of that name.
  std::shared_ptr<TData> GetKidByName(std::string_view name, const TDataList& list) const;
  // Becoming a child drops the own colours and sizes link; becoming a root
  // drops link and sizes the colours. Refuses (std::invalid_argument) a
  // parent that is this object or one of its descendants.
  void SetParent(const std::shared_ptr<TData>& p);

  // --- names ----------------------------------------------------------------
  // Folder (with trailing "/"), short name and extension (with dot) of `name`.
  void SetFileName(const std::string& name);
  const std::string& GetShortName() const { return f1Name; }
  // Also renames the gate.
  void SetShortName(const std::string& s);
  const std::string& GetPath() const { return fPath; }
  const std::string& GetExtension() const { return fExtension; }
  // Short name for a root; root's full name + "_" + short name for a child.
  std::string GetFullName() const;
  std::string GetFileName() const;    // folder + full name + extension
  std::string GetScreenName() const;  // short name (+ "_" + data set number)
  std::string Caption() const;        // file name (+ " Dataset:" + number)

  // --- colours --------------------------------------------------------------
  TColor GetColor(int e) const;
  void SetColor(int e, TColor c);
  // Native colour and every event's colour.
  void SetColors(TColor c);
  // One colour per event (for a child, taken through link).
  std::vector<TColor> GetColors() const;
  // The object's own colour: its gate's colour and, unless its colour is
  // disabled, that of its events; the root's tree is repainted.
  void ChangeColor(TColor c, const TDataList& list);
  // An object whose colour is disabled does not paint it onto its events.
  bool GetColorDisabled() const { return disablecolor; }
  void SetColorDisabled(bool disabled, const TDataList& list);
  // Paints this object (unless its colour is disabled) and then its children
  // in list order; a root then announces the change.
  void UpdateColors(const TDataList& list);

  // --- change notification ----------------------------------------------------
  // The root's change counter.
  int GetModified() const;
  // Sets the counter of the whole tree this object belongs to.
  void SetModified(int value, const TDataList& list);
  // Increments the counter and tells the windows (core notifier). Setters
  // that windows use call it once when their value changes.
  void Announce();
  bool IsDeleted() const { return FDeleted; }

  // --- stream record ----------------------------------------------------------
  void SaveToStream(TBinaryWriter& w) const;
  // Reads record versions 1-4. The object comes back as a root with its
  // event colours. A damaged or short record throws EStreamReadError saying
  // at which byte of the stream it broke.
  static std::shared_ptr<TData> LoadFromStream(TBinaryReader& r);

  // --- public fields ----------------------------------------------------------
  std::vector<std::vector<TWellPoint>> Wells;  // plate layout [row][column]
  std::int32_t NonEmptyWellCount = 0;
  std::vector<TColor> ImageColor;  // pseudo-colour image, one per event
  std::int32_t cellsize = 0;
  bool Compensate = false;              // kept for the unmixing; stored with the object
  std::vector<std::string> Eventnames;  // optional name per event
  // The FCS data set the object came from, kept for its keywords and its
  // display scales (the event values themselves live in the table above only).
  std::shared_ptr<TDataSet> dataset;
  // An in-place operation rewrote the values since they were read or
  // selected from the parent: they are then no longer the data set's
  // display values, and its scales do not lead back to the stored values.
  bool valuesRewritten = false;
  std::unique_ptr<TDataFilter> filter;
  std::vector<std::int32_t> TubeSize;
  std::vector<std::int32_t> Selected;
  std::int32_t pcamode = 0;
  std::vector<TRGBWeight> RGBTab;
  std::int32_t ActivEvent = 0;
  double Deviation = 0;

 private:
  friend class TDataList;
  struct TKey {};  // keeps construction inside the factories

 public:
  explicit TData(TKey);

 private:
  std::size_t Offset(int e, int p) const {
    return static_cast<std::size_t>(e) * static_cast<std::size_t>(fcasesize) + static_cast<std::size_t>(p);
  }
  void CheckEvent(int e) const;
  void CheckPar(int p) const;
  void PaintTree(const TDataList& list);
  void CollectOffspring(const TDataList& list, std::vector<std::shared_ptr<TData>>& out) const;
  // Root rows of every event (the composition of the links up to the root).
  std::vector<std::int32_t> RootRows(TData*& root) const;

  std::vector<TColor> fcolor;  // roots only, one per event
  std::string fPath, f1Name, fExtension;
  std::shared_ptr<TData> fParent;
  std::vector<double> fSumma;
  int fcasesize = 0;
  int fevents = 0;
  std::vector<std::int32_t> fTip;
  bool logscale = false;
  bool disablecolor = false;
  int FModified = 0;
  bool FDeleted = false;
  std::vector<TParDescriptor> fDesc;
  std::vector<double> fTable;       // fevents x fcasesize, row-major
  std::vector<std::int32_t> fLink;  // children only, one per event
};

}  // namespace vortalis
