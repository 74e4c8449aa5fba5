/*
 * Chooses reference spectra and the channels they are read on, then unmixes events into
 * per-spectrum abundances. A choice comes from database checkboxes (ChooseSpectra) or from a
 * spectra table matched to the data's channels (SpectraOnChannels). Either way it holds S
 * flattened row-major, k spectra x m channels. GaussDecomposition solves every event against S
 * into a new "SD" child linked event for event to its source, and NameAfterSpectra can rename its
 * parameters. ClassifyByReferences instead assigns each event to the reference spectrum it
 * projects on most.
 */
#include "core/analysis/dye_abundances.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "core/analysis/dye_spectra_store.h"
#include "core/analysis/compensation.h"
#include "core/base/multi_thread.h"
#include "core/base/number_text.h"
#include "core/data/gating.h"
#include "core/data/transforms_support.h"

namespace vortalis {

// S is row-major: one row per checked spectrum, holding its values at the checked parameters in
// ascending order, k x m values in all. Checks past db.Count() are ignored.
TSpectraChoice ChooseSpectra(const TDBSpec& db, const std::vector<bool>& checkedSpectra,
                             const std::vector<bool>& checkedPars) {
  std::vector<int> pars;
  for (std::size_t p = 0; p < checkedPars.size(); ++p)
    if (checkedPars[p]) pars.push_back(static_cast<int>(p));
  // One of each is enough to go on, although the messages ask for two.
  if (pars.empty()) throw std::runtime_error("Select 2 or more parameters, pls");
  std::vector<int> spectra;
  for (std::size_t i = 0; i < checkedSpectra.size() && static_cast<int>(i) < db.Count(); ++i)
    if (checkedSpectra[i]) spectra.push_back(static_cast<int>(i));
  if (spectra.empty()) throw std::runtime_error("Select 2 or more spectrums, pls");

  TSpectraChoice choice;
  choice.k = static_cast<int>(spectra.size());
  choice.m = static_cast<int>(pars.size());
  // Parameters are ascending, so checking the largest index against each spectrum's length covers
  // all of them.
  const auto last = static_cast<std::size_t>(pars.back());
  for (const int i : spectra) {
    const auto& s = db.GetItem(i);
    if (last >= s.size()) throw std::runtime_error("Data length and spectrum length do not match. You lost. Try again");
    for (const int p : pars) choice.S.push_back(s[static_cast<std::size_t>(p)]);
    choice.names.push_back(db.Name(i));
  }
  return choice;
}

namespace {

// Strips spaces, tabs and CR, the CR left by CR LF endings since lines split on LF. It then
// removes one pair of surrounding quotes, and only after the line has been split on commas.
std::string_view TrimField(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// Fields are views into `line`; n commas give n + 1 fields.
std::vector<std::string_view> SplitComma(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = line.find(',');
    fields.push_back(TrimField(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

}  // namespace

// The first non-blank line is the header: field 0 is a label, the rest name channels. Every later
// non-blank line is a name and one number per channel. "name,FL1,FL2" then "FITC,1,0.2" gives
// channels FL1 and FL2 and the spectrum FITC = {1, 0.2}. Line numbers count blank lines too.
TSpectraTable ParseSpectraCsv(std::string_view text, const std::string& where) {
  TSpectraTable table;
  bool header = true;
  int lineNo = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    if (TrimField(line).empty()) continue;
    const auto fields = SplitComma(line);
    if (header) {
      if (fields.size() < 2) throw std::runtime_error(where + ": line 1 must be \"name,<channel>,...\"");
      for (std::size_t i = 1; i < fields.size(); ++i) table.channels.emplace_back(fields[i]);
      header = false;
      continue;
    }
    if (fields.size() != table.channels.size() + 1)
      throw std::runtime_error(where + ": the spectrum on line " + std::to_string(lineNo) + " has " +
                               std::to_string(fields.size() - 1) + " values, the header names " +
                               std::to_string(table.channels.size()) + " channels (spectra of different lengths)");
    std::vector<double> values;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const auto v = ParseDouble(fields[i]);
      if (!v || !std::isfinite(*v))
        throw std::runtime_error(where + ", line " + std::to_string(lineNo) + ": \"" + std::string(fields[i]) +
                                 "\" is not a number");
      values.push_back(*v);
    }
    table.names.emplace_back(fields[0]);
    table.values.push_back(std::move(values));
  }
  if (table.values.empty()) throw std::runtime_error(where + " holds no spectra");
  return table;
}

// Channels stay empty, so SpectraOnChannels matches these spectra to data channels by position.
TSpectraTable SpectraFromDatabase(const TDBSpec& db) {
  TSpectraTable table;
  for (int i = 0; i < db.Count(); ++i) {
    table.names.push_back(db.Name(i));
    table.values.push_back(db.GetItem(i));
  }
  return table;
}

// `column` maps each data channel to the table column read for it. `checked` comes back with one
// flag per data channel. Each row of S lists a spectrum's values in ascending data-channel order,
// not in the order of `channels`. With data FL1, FL2, FL3 and table channels FL3, FL1: checked is
// {1, 0, 1}, m is 2, and spectrum v gives {v[1], v[0]}.
TSpectraChoice SpectraOnChannels(const TData& data, const TSpectraTable& table, std::vector<std::string> channels,
                                 std::vector<bool>& checked) {
  if (table.values.empty()) throw std::runtime_error("No spectra to unmix with");
  const bool byName = !table.channels.empty();
  // With no channels given, all the table's channels are used; for a positional table every data
  // channel is used.
  if (channels.empty()) {
    if (byName) channels = table.channels;
    else
      for (int p = 0; p < data.GetCaseSize(); ++p) channels.push_back(data.Desc(p).GetName());
  }
  const auto shortNames = ChannelShortNames(data);
  std::vector<std::string> longNames;
  for (int p = 0; p < data.GetCaseSize(); ++p) longNames.push_back(data.Desc(p).sname);
  // Data channel -> the table's column for it.
  std::vector<int> column(static_cast<std::size_t>(data.GetCaseSize()), -1);
  for (const auto& name : channels) {
    const int p = FindChannel(shortNames, longNames, name);
    if (p < 0) throw std::runtime_error("The data have no channel \"" + name + "\"");
    // Two names that resolve to one data channel are refused.
    if (column[static_cast<std::size_t>(p)] >= 0) throw std::runtime_error("The channel \"" + name + "\" is named twice");
    int c = p;
    if (byName) {
      // Table channels are matched by name alone, with no long names.
      c = FindChannel(table.channels, {}, name);
      if (c < 0) throw std::runtime_error("The spectra have no channel \"" + name + "\"");
    }
    column[static_cast<std::size_t>(p)] = c;
  }
  // Every spectrum must have the first one's length before any is indexed by column.
  const std::size_t length = table.values.front().size();
  for (std::size_t i = 0; i < table.values.size(); ++i)
    if (table.values[i].size() != length)
      throw std::runtime_error("The spectra have different lengths (\"" + table.names.front() + "\" " +
                               std::to_string(length) + ", \"" + table.names[i] + "\" " +
                               std::to_string(table.values[i].size()) + ")");
  TSpectraChoice choice;
  choice.names = table.names;
  choice.k = static_cast<int>(table.values.size());
  checked.assign(column.size(), false);
  for (std::size_t p = 0; p < column.size(); ++p)
    if (column[p] >= 0) {
      // Only positional matching can point past a spectrum's end, when the data have more channels
      // than the spectra have values.
      if (static_cast<std::size_t>(column[p]) >= length)
        throw std::runtime_error("Data length and spectrum length do not match. You lost. Try again");
      checked[p] = true;
      ++choice.m;
    }
  for (const auto& v : table.values)
    for (std::size_t p = 0; p < column.size(); ++p)
      if (column[p] >= 0) choice.S.push_back(v[static_cast<std::size_t>(column[p])]);
  return choice;
}

// Solving needs k > 0 and one flag per source parameter. Otherwise the child is still made, with
// no abundances written. Input columns are the checked channels in ascending order, the column
// order of S from both choosers. A failed UnmixColumns returns null before anything is created.
std::shared_ptr<TData> GaussDecomposition(const std::shared_ptr<TData>& source, const std::vector<double>& S, int k,
                                          const std::vector<bool>& checked, TUnmixMethod method,
                                          const TDataList& list, const TUnmixProgress& progress) {
  if (!source) return nullptr;
  const int events = source->Getevents();
  std::vector<int> channels;
  for (std::size_t p = 0; p < checked.size(); ++p)
    if (checked[p]) channels.push_back(static_cast<int>(p));
  const bool usable = k > 0 && checked.size() == static_cast<std::size_t>(source->GetCaseSize());

  // Solved before anything is made, so a bad system leaves nothing behind.
  std::vector<std::vector<double>> abundances;
  if (usable) {
    const TSpectralSystem system(S, k, static_cast<int>(channels.size()));
    std::vector<TColumn> in;
    for (const int p : channels) in.push_back(source->Column(p));
    abundances.assign(static_cast<std::size_t>(k), std::vector<double>(static_cast<std::size_t>(events)));
    std::vector<double*> out;
    for (auto& a : abundances) out.push_back(a.data());
    if (!UnmixColumns(system, method, in, out, static_cast<std::size_t>(events), progress)) return nullptr;
  }

  // A negative k gives a child with no parameters.
  const int pars = std::max(k, 0);
  const std::string name = list.CreateName(*source, "SD");
  auto result = TData::Create(name, events, pars);
  transform_detail::NameLike(*result, *source, name);
  for (int p = 0; p < pars; ++p) result->Desc(p).SetName("Par " + std::to_string(p + 1));
  result->SetParent(source);
  // Identity link: child event e is source event e, so the child covers every source event.
  std::vector<std::int32_t> link(static_cast<std::size_t>(events));
  std::iota(link.begin(), link.end(), 0);
  result->SetLink(std::move(link));
  result->SetColorDisabled(true, list);
  for (std::size_t i = 0; i < abundances.size(); ++i) {
    const auto& a = abundances[i];
    // Each abundance is written in chunks of 65536 events; chunks cover disjoint events of
    // parameter i.
    ParallelRanges(events, 1 << 16, [&](int begin, int end) {
      for (int e = begin; e < end; ++e) result->Set(e, static_cast<int>(i), a[static_cast<std::size_t>(e)]);
    });
  }
  return result;
}

// Sets each parameter's short name to its spectrum's name and clears the long name; surplus names
// or parameters are left alone.
void NameAfterSpectra(TData& result, const std::vector<std::string>& names) {
  for (int p = 0; p < result.GetCaseSize() && p < static_cast<int>(names.size()); ++p) {
    result.Desc(p).pname = names[static_cast<std::size_t>(p)];
    result.Desc(p).sname.clear();
  }
}

// `out` is cleared first and stays empty for a null target or no references. Each reference's
// Average(0, 0) vector is scaled to unit length (a zero vector is left as is) so no reference wins
// by brightness. Each target event goes to the reference with the largest Decompose coefficient,
// the first on ties. Children are made under the target, relinked to their members in ascending
// event order, and take the reference's name and colour.
void ClassifyByReferences(const std::vector<std::shared_ptr<TData>>& references, const std::shared_ptr<TData>& target,
                          std::vector<std::shared_ptr<TData>>& out, const TDataList& list) {
  out.clear();
  if (!target || references.empty()) return;
  std::vector<std::vector<double>> components;
  for (const auto& r : references) {
    std::vector<double> a = r->Average(0, 0);
    double len = 0;
    for (const double v : a) len += v * v;
    len = std::sqrt(len);
    if (len > 0)
      for (double& v : a) v /= len;
    components.push_back(std::move(a));
  }
  TProjectionDecomposition decomposition(components);
  std::vector<std::vector<std::int32_t>> members(references.size());
  std::vector<double> row(static_cast<std::size_t>(target->GetCaseSize())), c;
  for (int e = 0; e < target->Getevents(); ++e) {
    target->CopyRow(e, row);
    decomposition.Decompose(row, c);
    const auto best = std::max_element(c.begin(), c.end()) - c.begin();  // the first of equals
    members[static_cast<std::size_t>(best)].push_back(e);
  }
  for (std::size_t i = 0; i < references.size(); ++i) {
    auto child = TData::Create(references[i]->GetShortName(), target);
    Relink(*child, std::move(members[i]), list);
    child->SetShortName(references[i]->GetShortName());
    child->SetNativeColor(references[i]->GetNativeColor());
    out.push_back(std::move(child));
  }
}

}  // namespace vortalis
