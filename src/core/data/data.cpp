// The data object: construction, sizes, tree, names, colours and the change
// counter. Value queries live in data_values.cpp, the file import in
// data_import.cpp, the stream record in data_stream.cpp.
#include "core/data/data.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/notifier.h"
#include "core/base/text_codec.h"
#include "core/data/data_filter.h"
#include "core/data/gate.h"

namespace vortalis {

// --- TParDescriptor ---------------------------------------------------------

std::string TParDescriptor::GetName() const {
  // E.g. pname "FL1-A" and sname "CD4" give "FL1-A / CD4"; with only sname set, the result is
  // "CD4".
  if (!pname.empty() && !sname.empty()) return pname + " / " + sname;
  return pname.empty() ? sname : pname;
}

void TParDescriptor::SetName(std::string_view text) {
  const auto slash = text.find('/');
  // Without a slash, the whole text, untrimmed, becomes the short name.
  if (slash == std::string_view::npos) {
    pname = std::string(text);
    sname.clear();
    return;
  }
  // GetName joins with " / ": trimming makes SetName(GetName()) a round trip.
  pname = Trim(text.substr(0, slash));
  sname = Trim(text.substr(slash + 1));
}

// --- TPredator ----------------------------------------------------------------

TPredator::TPredator() : fNativeColor(DefaultColor()) {}

TPredator::~TPredator() = default;

// Keeps a gated child's gate colour equal to its native colour.
void TPredator::SetNativeColor(TColor c) {
  fNativeColor = c;
  if (gate) gate->color = c;
}

// --- TData: construction --------------------------------------------------------

TData::TData(TKey) : fBlock(std::make_shared<TColumnBlock>(0, 0)) {}

TData::~TData() = default;

std::shared_ptr<TData> TData::Create(const std::string& name, int events, int parameters) {
  // SetCaseSize first sizes the block to 0 events by `parameters` channels and the descriptors to
  // name; Setevents then adds zero-filled events and, for this root, default colours.
  if (events < 0 || parameters < 0) throw std::invalid_argument("TData::Create: negative size");
  auto d = std::make_shared<TData>(TKey{});
  d->f1Name = name;
  d->SetCaseSize(parameters);
  for (int p = 0; p < parameters; ++p) d->fDesc[static_cast<std::size_t>(p)].pname = "Ch" + std::to_string(p + 1);
  d->Setevents(events);
  return d;
}

std::shared_ptr<TData> TData::Create(const std::string& newname, const std::shared_ptr<TData>& parent) {
  if (!parent) throw std::invalid_argument("TData::Create: no parent");
  auto d = std::make_shared<TData>(TKey{});
  d->f1Name = newname;
  d->fPath = parent->fPath;
  d->fExtension = parent->fExtension;
  d->fParent = parent;
  // The child has no events and an empty link; the descriptors are copied after SetCaseSize, so
  // the parent's names replace the blank ones.
  d->SetCaseSize(parent->fcasesize);
  d->fDesc = parent->fDesc;
  return d;
}

// --- values ----------------------------------------------------------------------

std::span<const double> TColumn::Span(std::vector<double>& scratch) const {
  // Contiguous values are returned in place; gathered ones stay valid only until `scratch`
  // changes.
  if (!fRows) return {fBase, fSize};
  scratch.resize(fSize);
  CopyTo(scratch);
  return scratch;
}

void TColumn::CopyTo(std::span<double> out) const { CopyTo(0, fSize, out.data()); }

void TColumn::CopyTo(std::size_t first, std::size_t count, double* out) const {
  if (!fRows) {
    std::copy_n(fBase + first, count, out);
    return;
  }
  // Offsetting the rows by `first` lets a range start anywhere.
  const std::int32_t* rows = fRows + first;
  for (std::size_t e = 0; e < count; ++e) out[e] = fBase[rows[e]];
}

// Empty rows mean the view reads the parent's own block, which the link itself already indexes.
const std::int32_t* TData::ViewRows() const { return fView->rows.empty() ? fLink.data() : fView->rows.data(); }

double TData::ViewAt(int e, int p) const {
  return fView->block->Column(fView->channels[static_cast<std::size_t>(p)])[ViewRows()[e]];
}

TColumn TData::Column(int p) const {
  CheckPar(p);
  const auto n = static_cast<std::size_t>(fevents);
  // A view's column has fevents values over the whole viewed block, and all its channels share one
  // rows pointer.
  if (fView)
    return {fView->block->Column(fView->channels[static_cast<std::size_t>(p)]), ViewRows(), n,
            static_cast<std::size_t>(fView->block->Events())};
  return {fBlock->Column(p), nullptr, n, n};
}

std::span<double> TData::MutableColumn(int p) {
  CheckPar(p);
  // For a view this copies the values first; TColumn objects taken earlier still read the viewed
  // block.
  return {MutableBlock().Column(p), static_cast<std::size_t>(fevents)};
}

void TData::CopyRow(int e, std::span<double> out) const {
  CheckEvent(e);
  for (int p = 0; p < fcasesize; ++p) out[static_cast<std::size_t>(p)] = At(e, p);
}

std::vector<double> TData::RowValues(int e) const {
  std::vector<double> row(static_cast<std::size_t>(fcasesize));
  CopyRow(e, row);
  return row;
}

TColumnBlock& TData::MutableBlock() {
  OwnValues();
  return *fBlock;
}

void TData::OwnValues() {
  if (!fView) return;
  auto block = std::make_shared<TColumnBlock>(fevents, fcasesize);
  // Channels are gathered through the view before fView is dropped, since Column reads through it.
  for (int p = 0; p < fcasesize; ++p) Column(p).CopyTo(block->MutableColumn(p));
  fView.reset();
  fBlock = std::move(block);
}

void TData::Reshape(int n, int m) {
  // A view cut to no events has nothing to keep, so the viewed values are not copied.
  if (fView && n == 0) {
    fView.reset();
    fBlock = std::make_shared<TColumnBlock>(0, 0);
  }
  // Any other view first takes its own copy, so the overlap is copied from fBlock.
  OwnValues();
  if (fBlock && fBlock->Events() == n && fBlock->Channels() == m) return;
  auto block = std::make_shared<TColumnBlock>(n, m);
  // E.g. 3 events by 2 channels grown to 5 by 3: channels 0 and 1 keep their 3 values and then get
  // zeros, and channel 2 is all zeros.
  const int keepEvents = fBlock ? std::min(n, fBlock->Events()) : 0;
  const int keepChannels = fBlock ? std::min(m, fBlock->Channels()) : 0;
  for (int p = 0; p < m; ++p) {
    double* to = block->Column(p);
    if (p < keepChannels) std::copy_n(fBlock->Column(p), keepEvents, to);
    std::fill(to + (p < keepChannels ? keepEvents : 0), to + n, 0.0);
  }
  fBlock = std::move(block);
}

void TData::ViewParent(std::vector<std::int32_t> link, std::vector<int> channels) {
  if (!fParent) throw std::logic_error("TData::ViewParent: a root has no parent to view");
  const TData& parent = *fParent;
  // "Every channel" follows the parent when its channels change.
  std::vector<int> asked = channels;
  // `asked` keeps the request as given, so SetLink can later rebuild the view against the parent's
  // channels at that time.
  if (channels.empty()) {
    channels.resize(static_cast<std::size_t>(parent.fcasesize));
    for (int c = 0; c < parent.fcasesize; ++c) channels[static_cast<std::size_t>(c)] = c;
  }
  // All checks run before any member changes, so a throw leaves the object as it was.
  for (const int c : channels)
    if (c < 0 || c >= parent.fcasesize)
      throw std::out_of_range("channel " + std::to_string(c) + " of " + std::to_string(parent.fcasesize));
  CheckLink(link);
  auto view = std::make_unique<TViewSource>();
  view->parentChannels = std::move(asked);
  if (parent.fView) {
    // A view of a view reads the block underneath: links compose once here.
    const std::int32_t* parentRows = parent.ViewRows();
    view->block = parent.fView->block;
    view->rows.resize(link.size());
    // E.g. parent rows [4, 7, 9] and link [2, 0] compose to [9, 4]; channels map the same way.
    for (std::size_t e = 0; e < link.size(); ++e) view->rows[e] = parentRows[link[e]];
    for (int& c : channels) c = parent.fView->channels[static_cast<std::size_t>(c)];
  } else {
    view->block = parent.fBlock;
  }
  view->channels = std::move(channels);
  // A view keeps no values of its own until OwnValues gives it a block.
  fBlock.reset();
  fView = std::move(view);
  fLink = std::move(link);
  fevents = static_cast<int>(fLink.size());
  fcasesize = static_cast<int>(fView->channels.size());
  fDesc.resize(static_cast<std::size_t>(fcasesize));
  fSumma.resize(static_cast<std::size_t>(fcasesize));
  // A tag channel the view lacks clears the tags; otherwise they are recomputed for the new
  // events.
  if (ftipchannel >= fcasesize) fTip.clear();
  if (!fTip.empty()) Settipchannel(ftipchannel);
}

void TData::CheckLink(std::span<const std::int32_t> link) const {
  // Both callers check fParent first; entries index the parent's events, not its block.
  const std::int32_t parentEvents = fParent->fevents;
  for (const auto i : link)
    if (i < 0 || i >= parentEvents)
      throw std::out_of_range("link entry " + std::to_string(i) + " outside the parent's " +
                              std::to_string(parentEvents) + " events");
}

// --- sizes ------------------------------------------------------------------------

void TData::SetCaseSize(int n) {
  if (n < 0) throw std::invalid_argument("TData::SetCaseSize: negative size");
  if (n == fcasesize) return;
  // Reshape runs before fcasesize changes, since OwnValues inside it copies the old channel count;
  // a view thus gets values of its own.
  Reshape(fevents, n);
  fcasesize = n;
  fDesc.resize(static_cast<std::size_t>(n));
  fSumma.resize(static_cast<std::size_t>(n));
  // Tags on a kept channel are not recomputed here.
  if (ftipchannel >= n) fTip.clear();
}

void TData::Setevents(int n) {
  if (n < 0) throw std::invalid_argument("TData::Setevents: negative size");
  Reshape(n, fcasesize);
  // A child's new link entries point at the parent's event 0; a root's new events get the default
  // colour.
  if (fParent)
    fLink.resize(static_cast<std::size_t>(n), 0);
  else
    fcolor.resize(static_cast<std::size_t>(n), DefaultColor());
  fevents = n;
  if (!fTip.empty()) Settipchannel(ftipchannel);
}

void TData::TakeTable(int events, int parameters, std::vector<double> values) {
  if (events < 0 || parameters < 0 ||
      values.size() != static_cast<std::size_t>(events) * static_cast<std::size_t>(parameters))
    throw std::invalid_argument("TData::TakeTable: table size does not match");
  auto block = std::make_shared<TColumnBlock>(events, parameters);
  const auto rowSize = static_cast<std::size_t>(parameters);
  for (int p = 0; p < parameters; ++p) {
    double* to = block->Column(p);
    // Value (e, p) of the row-major input is at e * parameters + p; e.g. with 3 parameters, column
    // 1 reads values[1], values[4], and so on.
    const double* from = values.data() + p;
    for (std::size_t e = 0; e < static_cast<std::size_t>(events); ++e) to[e] = from[e * rowSize];
  }
  TakeColumns(std::move(block));
}

void TData::TakeColumns(std::shared_ptr<TColumnBlock> block) {
  if (!block) throw std::invalid_argument("TData::TakeColumns: no values");
  if (fParent && block->Events() != fevents)
    throw std::invalid_argument("TData::TakeColumns: a child keeps its events");
  fcasesize = block->Channels();
  fevents = block->Events();
  fView.reset();
  fBlock = std::move(block);
  fDesc.resize(static_cast<std::size_t>(fcasesize));
  fSumma.assign(static_cast<std::size_t>(fcasesize), 0.0);
  // A child keeps its link, since its event count is unchanged; a root drops the link and resizes
  // its colours.
  if (!fParent) {
    fLink.clear();
    ResizeLarge(fcolor, static_cast<std::size_t>(fevents), DefaultColor());
  }
  // Tags are cleared, not recomputed for the new values.
  fTip.clear();
}

void TData::CheckEvent(int e) const {
  if (e < 0 || e >= fevents) throw std::out_of_range("event " + std::to_string(e) + " of " + std::to_string(fevents));
}

void TData::CheckPar(int p) const {
  if (p < 0 || p >= fcasesize)
    throw std::out_of_range("parameter " + std::to_string(p) + " of " + std::to_string(fcasesize));
}

TParDescriptor& TData::Desc(int p) {
  CheckPar(p);
  return fDesc[static_cast<std::size_t>(p)];
}

const TParDescriptor& TData::Desc(int p) const {
  CheckPar(p);
  return fDesc[static_cast<std::size_t>(p)];
}

std::vector<std::string> TData::ParNames() const {
  std::vector<std::string> names;
  names.reserve(fDesc.size());
  for (const auto& d : fDesc) names.push_back(d.GetName());
  return names;
}

void TData::SetLink(std::vector<std::int32_t> link) {
  if (!fParent) throw std::logic_error("TData::SetLink: a root has no link");
  if (fView) {
    // The view is rebuilt from the channels as first asked, so an empty request again follows
    // every current parent channel.
    ViewParent(std::move(link), fView->parentChannels);
    return;
  }
  CheckLink(link);
  // Own values are kept up to the new count and are not reread from the parent for the new link.
  Reshape(static_cast<int>(link.size()), fcasesize);
  fevents = static_cast<int>(link.size());
  fLink = std::move(link);
  if (!fTip.empty()) Settipchannel(ftipchannel);
}

// --- tree -------------------------------------------------------------------------

std::shared_ptr<TData> TData::Grandpa() {
  TData* d = this;
  while (d->fParent) d = d->fParent.get();
  return d->shared_from_this();
}

std::shared_ptr<const TData> TData::Grandpa() const {
  const TData* d = this;
  while (d->fParent) d = d->fParent.get();
  return d->shared_from_this();
}

std::vector<std::shared_ptr<TData>> TData::GetKids(const TDataList& list) const {
  std::vector<std::shared_ptr<TData>> kids;
  // Each query scans the whole list, and GetKid or GetKidCount rebuild it on every call.
  for (const auto& d : list.Items())
    if (d->fParent.get() == this) kids.push_back(d);
  return kids;
}

int TData::GetKidCount(const TDataList& list) const { return static_cast<int>(GetKids(list).size()); }

std::shared_ptr<TData> TData::GetKid(int i, const TDataList& list) const {
  auto kids = GetKids(list);
  if (i < 0 || i >= static_cast<int>(kids.size())) return nullptr;
  return kids[static_cast<std::size_t>(i)];
}

void TData::CollectOffspring(const TDataList& list, std::vector<std::shared_ptr<TData>>& out) const {
  for (const auto& kid : GetKids(list)) {
    out.push_back(kid);
    kid->CollectOffspring(list, out);
  }
}

std::vector<std::shared_ptr<TData>> TData::GetOffspringList(const TDataList& list) const {
  std::vector<std::shared_ptr<TData>> out;
  CollectOffspring(list, out);
  return out;
}

int TData::GetOffspringCount(const TDataList& list) const { return static_cast<int>(GetOffspringList(list).size()); }

std::shared_ptr<TData> TData::GetOffspring(int i, const TDataList& list) const {
  auto all = GetOffspringList(list);
  if (i < 0 || i >= static_cast<int>(all.size())) return nullptr;
  return all[static_cast<std::size_t>(i)];
}

std::shared_ptr<TData> TData::GetKidByName(std::string_view name, const TDataList& list) const {
  for (const auto& kid : GetKids(list))
    if (kid->gate && kid->gate->name == name) return kid;
  return nullptr;
}

void TData::SetParent(const std::shared_ptr<TData>& p) {
  if (p.get() == fParent.get()) return;
  // Walks up from the new parent; meeting this object would mean a cycle.
  for (const TData* a = p.get(); a; a = a->fParent.get())
    if (a == this) throw std::invalid_argument("TData::SetParent: the parent would be its own descendant");
  // Its values stay its own whatever it becomes.
  OwnValues();
  if (p) {
    // A child's colours are read from the root through its links, so its own are freed.
    fcolor.clear();
    fcolor.shrink_to_fit();
    // New link entries point at the parent's event 0 until SetLink installs a selection.
    fLink.resize(static_cast<std::size_t>(fevents), 0);
  } else {
    fLink.clear();
    fLink.shrink_to_fit();
    ResizeLarge(fcolor, static_cast<std::size_t>(fevents), DefaultColor());
  }
  fParent = p;
}

// --- names ------------------------------------------------------------------------

void TData::SetFileName(const std::string& name) {
  // Only '/' separates folders: "/data/run1.fcs" gives "/data/", "run1" and ".fcs", while ".cfg"
  // has no extension.
  const auto slash = name.find_last_of('/');
  fPath = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto dot = file.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    fExtension.clear();
  } else {
    fExtension = file.substr(dot);
    file.resize(dot);
  }
  f1Name = std::move(file);
}

void TData::SetShortName(const std::string& s) {
  if (gate) gate->name = s;  // also when a new gate takes the object's name
  if (s == f1Name) return;
  f1Name = s;
  Announce();
}

void TData::SetLogScale(bool v) {
  if (v == logscale) return;
  logscale = v;
  Announce();
}

std::string TData::GetFullName() const {
  if (!fParent) return f1Name;
  // Only the root's name is joined: a grandchild "B" of root "A" is "A_B".
  return Grandpa()->f1Name + "_" + f1Name;
}

std::string TData::GetFileName() const { return fPath + GetFullName() + fExtension; }

std::string TData::GetScreenName() const {
  return datasetnum != 0 ? f1Name + "_" + std::to_string(datasetnum) : f1Name;
}

std::string TData::Caption() const {
  return datasetnum != 0 ? GetFileName() + " Dataset:" + std::to_string(datasetnum) : GetFileName();
}

// --- colours ----------------------------------------------------------------------

// A link entry outside its parent (the parent shrank after the child was
// made) maps to -1: such an event has no colour of its own.
std::span<const std::int32_t> TData::RootRows(TData*& root, std::vector<std::int32_t>& scratch) const {
  // The root is returned writable so that SetColors can paint through these rows.
  root = const_cast<TData*>(Grandpa().get());
  // A view on the root's block already holds root rows, which are used without copying.
  if (fView && fView->block.get() == root->fBlock.get()) return {ViewRows(), fLink.size()};
  scratch = fLink;
  const TData* d = this;
  while (d->fParent) {
    const TData* p = d->fParent.get();
    // At each ancestor p, r indexes p's events and becomes p's link entry unless p is the root;
    // e.g. link [1, 3] under a parent linked [5, 6, 7, 8] gives [6, 8].
    for (auto& r : scratch) {
      if (r < 0 || r >= p->fevents)
        r = -1;
      else if (p->fParent)
        r = p->fLink[static_cast<std::size_t>(r)];
    }
    d = p;
  }
  return scratch;
}

TColor TData::GetColor(int e) const {
  CheckEvent(e);
  if (!fParent) return fcolor[static_cast<std::size_t>(e)];
  const std::int32_t r = fLink[static_cast<std::size_t>(e)];
  // A link entry outside the parent gives the default colour instead of reading past it.
  if (r < 0 || r >= fParent->fevents) return DefaultColor();
  return fParent->GetColor(r);
}

void TData::SetColor(int e, TColor c) {
  // Out-of-range events are ignored; a child passes its linked parent event up, where that check
  // applies again.
  if (e < 0 || e >= fevents) return;
  if (!fParent)
    fcolor[static_cast<std::size_t>(e)] = c;
  else
    fParent->SetColor(fLink[static_cast<std::size_t>(e)], c);
}

void TData::SetColors(TColor c) {
  SetNativeColor(c);
  if (!fParent) {
    std::fill(fcolor.begin(), fcolor.end(), c);
    return;
  }
  TData* root = nullptr;
  std::vector<std::int32_t> scratch;
  // Only the root events this child selects are painted; -1 rows are skipped.
  for (const auto r : RootRows(root, scratch))
    if (r >= 0) root->fcolor[static_cast<std::size_t>(r)] = c;
}

std::vector<TColor> TData::GetColors() const {
  std::vector<TColor> colors;
  CopyColors(colors);
  return colors;
}

void TData::CopyColors(std::vector<TColor>& out) const {
  if (!fParent) {
    out.assign(fcolor.begin(), fcolor.end());
    return;
  }
  out.resize(static_cast<std::size_t>(fevents));
  TData* root = nullptr;
  std::vector<std::int32_t> scratch;
  const auto rows = RootRows(root, scratch);
  for (std::size_t e = 0; e < rows.size(); ++e)
    out[e] = rows[e] >= 0 ? root->fcolor[static_cast<std::size_t>(rows[e])] : DefaultColor();
}

void TData::PaintTree(const TDataList& list) {
  // Parents paint before children, and siblings paint in list order, so a child's colour covers
  // its parent's on shared events and a later sibling covers an earlier one.
  if (!disablecolor) SetColors(GetNativeColor());
  for (const auto& kid : GetKids(list)) kid->PaintTree(list);
}

void TData::ChangeColor(TColor c, const TDataList& list) {
  if (c == GetNativeColor()) return;
  SetNativeColor(c);
  // The whole tree is repainted, since other objects' colours may lie over this one's.
  Grandpa()->UpdateColors(list);
}

void TData::SetColorDisabled(bool disabled, const TDataList& list) {
  if (disabled == disablecolor) return;
  disablecolor = disabled;
  Grandpa()->UpdateColors(list);
}

void TData::UpdateColors(const TDataList& list) {
  PaintTree(list);
  // Only the root announces, once per repaint.
  if (!fParent) Announce();
}

// --- change notification ----------------------------------------------------------

int TData::GetModified() const { return Grandpa()->FModified; }

void TData::SetModified(int value, const TDataList& list) {
  // Sets this object and all its ancestors, listed or not, then every listed descendant of the
  // root.
  for (TData* d = this; d; d = d->fParent.get()) d->FModified = value;
  for (const auto& d : Grandpa()->GetOffspringList(list)) d->FModified = value;
}

void TData::Announce() {
  // Only the root's counter is ever read.
  ++Grandpa()->FModified;
  // Windows are told about this object, though the counter raised is the root's.
  Notifier().DataChanged(shared_from_this());
}

}  // namespace vortalis
