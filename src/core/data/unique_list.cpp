#include "core/data/unique_list.h"

#include <algorithm>

#include "core/base/text_codec.h"
#include "core/data/data.h"
#include "core/data/transforms.h"

namespace vortalis {

// --- TUniqueList ------------------------------------------------------------------

bool TUniqueList::Same(const std::string& a, const std::string& b) const {
  return fCaseIndifferent ? SameText(a, b) : a == b;
}

int TUniqueList::IndexOf(const std::string& s) const {
  for (std::size_t i = 0; i < fStrings.size(); ++i)
    if (Same(fStrings[i], s)) return static_cast<int>(i);
  return -1;
}

int TUniqueList::AddObject(const std::string& s, std::any object) {
  if (IndexOf(s) >= 0) return -1;
  fStrings.push_back(s);
  fObjects.push_back(std::move(object));
  return Count() - 1;
}

void TUniqueList::AddStrings(const TUniqueList& other) {
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Strings(i), other.Objects(i));
}

void TUniqueList::SetCaseIndifferent(bool value) {
  if (value == fCaseIndifferent) return;
  fCaseIndifferent = value;
  if (!value) return;
  auto strings = std::move(fStrings);
  auto objects = std::move(fObjects);
  fStrings.clear();
  fObjects.clear();
  for (std::size_t i = 0; i < strings.size(); ++i) AddObject(strings[i], std::move(objects[i]));
}

// --- TReconciliation ----------------------------------------------------------------

TReconciliation::TReconciliation(std::vector<std::shared_ptr<TData>> objects) : fObjects(std::move(objects)) {
  for (const auto& d : fObjects) {
    fMaxCases = std::max(fMaxCases, d->GetCaseSize());
    for (const auto& name : d->ParNames()) fUsl.Add(Trim(name));
  }
  fStr = fUsl.StringList();
}

bool TReconciliation::Agree() const {
  for (const auto& d : fObjects)
    if (d->GetCaseSize() != fMaxCases) return false;
  return fUsl.Count() == fMaxCases;
}

std::vector<std::string> TReconciliation::Columns() const {
  TUniqueList columns(true);
  for (const auto& s : fStr) columns.Add(s);
  return columns.StringList();
}

bool TReconciliation::Has(int row, const std::string& column) const {
  const auto& d = fObjects.at(static_cast<std::size_t>(row));
  for (const auto& name : d->ParNames()) {
    const int k = fUsl.IndexOf(Trim(name));
    if (k >= 0 && SameText(fStr[static_cast<std::size_t>(k)], column)) return true;
  }
  return false;
}

bool TReconciliation::RenameColumn(const std::string& current, const std::string& answer) {
  std::string name = Trim(answer);
  if (name.empty() || SameText(name, current)) return false;
  // Joining another column takes that column's spelling.
  for (const auto& s : fStr)
    if (SameText(s, name)) {
      name = s;
      break;
    }
  for (auto& s : fStr)
    if (SameText(s, current)) s = name;
  return true;
}

void TReconciliation::Apply(const std::vector<std::string>& order) const {
  for (const auto& d : fObjects) {
    // Each channel is renamed from its own current name, in one pass, so that
    // a new name that equals another channel's old name is not renamed twice.
    bool renamed = false;
    for (int p = 0; p < d->GetCaseSize(); ++p) {
      const int k = fUsl.IndexOf(Trim(d->Desc(p).GetName()));
      if (k < 0) continue;
      const std::string& target = fStr[static_cast<std::size_t>(k)];
      if (d->Desc(p).GetName() == target) continue;
      d->Desc(p).SetName(target);
      renamed = true;
    }
    if (!RearrangePar(*d, order) && renamed) d->Announce();
  }
}

}  // namespace vortalis
