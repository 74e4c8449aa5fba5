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
#include "core/data/column_block.h"
#include "core/data/data_list.h"

namespace vortalis {

class TData;
class TGate;
class TDataFilter;
class TDataSet;
class Histogram;
class TBinaryReader;
class TBinaryWriter;
struct TSpillMatrix;
// Picture and frame sequence of an object made from images (image_frames.h).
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

// Read access to the values of one channel, in event order. A gated child
// reads its parent's values through its rows; a column holds its values
// contiguous otherwise. Valid until the object's values change size.
class TColumn {
 public:
  TColumn() = default;
  TColumn(const double* base, const std::int32_t* rows, std::size_t size, std::size_t baseSize)
      : fBase(base), fRows(rows), fSize(size), fBaseSize(baseSize) {}
  double operator[](std::size_t e) const { return fRows ? fBase[fRows[e]] : fBase[e]; }
  std::size_t size() const { return fSize; }
  bool empty() const { return fSize == 0; }
  // The values themselves when they are contiguous, else null.
  const double* Contiguous() const { return fRows ? nullptr : fBase; }
  // Where the values are read: event e's value is Base()[Rows()[e]], or
  // Base()[e] without rows. Base() holds BaseSize() values; columns of one
  // block share their rows, so readers of several can group by them.
  const double* Base() const { return fBase; }
  const std::int32_t* Rows() const { return fRows; }
  std::size_t BaseSize() const { return fBaseSize; }
  // The values as one span: themselves when contiguous, else gathered into
  // `scratch`.
  std::span<const double> Span(std::vector<double>& scratch) const;
  // Copies the values into `out` (at least size() long).
  void CopyTo(std::span<double> out) const;
  // The values of events [first, first + count) into `out`.
  void CopyTo(std::size_t first, std::size_t count, double* out) const;

 private:
  const double* fBase = nullptr;
  const std::int32_t* fRows = nullptr;
  std::size_t fSize = 0, fBaseSize = 0;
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
  // Channel descriptors beyond the old count are blank.
  void TakeTable(int events, int parameters, std::vector<double> values);
  // Installs a finished table already in column form; a root takes its
  // event count, a child must keep its own.
  void TakeColumns(std::shared_ptr<TColumnBlock> block);
  // Resizes descriptors, averages and every event (new values 0).
  void SetCaseSize(int n);
  // Resizes the table (new events 0) and the root's colours (default colour)
  // or the child's link (new entries 0).
  void Setevents(int n);

  // Unchecked: for code that knows its bounds. Loops over the events of a
  // channel read Column(p) once instead.
  double At(int e, int p) const { return fView ? ViewAt(e, p) : fBlock->Column(p)[e]; }
  // Writes one value (unchecked); a gated child takes its own copy of its
  // values first.
  void Set(int e, int p, double v) { MutableBlock().Column(p)[e] = v; }
  // Channel p's values (checked p).
  TColumn Column(int p) const;
  // Channel p's values for writing (checked p); a gated child takes its own
  // copy of its values first.
  std::span<double> MutableColumn(int p);
  // Gives a view its own copy of the values it reads (nothing to do for an
  // object with values of its own): later changes of its parent no longer
  // reach it.
  void OwnValues();
  // Event e's values of every channel, copied into `out` (GetCaseSize() long).
  void CopyRow(int e, std::span<double> out) const;
  std::vector<double> RowValues(int e) const;
  // A gated child reads its parent's values through its link and keeps no
  // copy of them; it takes one only when its own values are written.
  bool IsView() const { return fView != nullptr; }

  TParDescriptor& Desc(int p);
  const TParDescriptor& Desc(int p) const;
  const std::vector<TParDescriptor>& Descriptors() const { return fDesc; }
  // Channel display names in order.
  std::vector<std::string> ParNames() const;

  // For a child: for each of its events the index of that event in the
  // parent. Empty for a root.
  const std::vector<std::int32_t>& link() const { return fLink; }
  // Installs a child's selection: the object gets link.size() events. A
  // child with values of its own keeps them up to the old count (new events
  // are 0); a view reads the newly linked events. Only for children.
  void SetLink(std::vector<std::int32_t> link);
  // Makes this gated child a view of the linked events of its parent: own
  // channel c is parent channel channels[c] (every parent channel, in order,
  // when `channels` is empty). Throws std::out_of_range, before anything
  // changes, for a link entry or channel the parent does not have.
  void ViewParent(std::vector<std::int32_t> link, std::vector<int> channels = {});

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
  // The same into `out`, whose memory is reused.
  void CopyColors(std::vector<TColor>& out) const;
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
  // The matrix "Compensate" made this object's values with from its parent's;
  // none for other objects.
  std::shared_ptr<const TSpillMatrix> compensation;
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
  // Where a view's values are: the block of the nearest ancestor with values
  // of its own, the rows of that block (empty: the link itself, when that
  // ancestor is the parent) and the block channel of each own channel (as
  // asked for, the parent's channel of each).
  struct TViewSource {
    std::shared_ptr<const TColumnBlock> block;
    std::vector<std::int32_t> rows;
    std::vector<int> channels;
    std::vector<int> parentChannels;
  };
  double ViewAt(int e, int p) const;
  // Throws std::out_of_range for an entry outside the parent.
  void CheckLink(std::span<const std::int32_t> link) const;
  const std::int32_t* ViewRows() const;
  // The own block, taken as a copy of the viewed values first for a view.
  TColumnBlock& MutableBlock();
  // A new block of n events and m channels keeping the overlapping values,
  // the rest 0.
  void Reshape(int n, int m);
  void CheckEvent(int e) const;
  void CheckPar(int p) const;
  void PaintTree(const TDataList& list);
  void CollectOffspring(const TDataList& list, std::vector<std::shared_ptr<TData>>& out) const;
  // Root rows of every event (the composition of the links up to the root):
  // the view's own composed rows when it reads the root's block, else
  // composed into `scratch`.
  std::span<const std::int32_t> RootRows(TData*& root, std::vector<std::int32_t>& scratch) const;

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
  std::shared_ptr<TColumnBlock> fBlock;  // own values; null for a view
  std::unique_ptr<TViewSource> fView;    // a gated child's parent values
  std::vector<std::int32_t> fLink;       // children only, one per event
};

}  // namespace vortalis
