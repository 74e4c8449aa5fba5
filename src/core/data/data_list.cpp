#include "core/data/data_list.h"

#include <algorithm>
#include <stdexcept>

#include "core/data/data.h"
#include "core/data/gate.h"

namespace vortalis {

void TDataList::Add(const std::shared_ptr<TData>& data) {
  if (!data || Contains(data.get())) return;
  Tell([&](TDataListObserver& o) { o.ItemAboutToBeAdded(data); });
  fItems.push_back(data);
  Tell([&](TDataListObserver& o) { o.ItemAdded(data); });
}

void TDataList::AddObserver(TDataListObserver* observer) {
  if (observer && std::find(fObservers.begin(), fObservers.end(), observer) == fObservers.end())
    fObservers.push_back(observer);
}

void TDataList::RemoveObserver(TDataListObserver* observer) {
  fObservers.erase(std::remove(fObservers.begin(), fObservers.end(), observer), fObservers.end());
}

std::shared_ptr<TData> TDataList::GetData(int i) const {
  if (i < 0 || i >= Count())
    throw std::out_of_range("data list entry " + std::to_string(i) + " of " + std::to_string(Count()));
  return fItems[static_cast<std::size_t>(i)];
}

int TDataList::IndexOf(const TData* data) const {
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == data) return static_cast<int>(i);
  return -1;
}

int TDataList::maxcasesize() const {
  int m = 0;
  for (const auto& d : fItems) m = std::max(m, d->GetCaseSize());
  return m;
}

std::int64_t TDataList::TotalNumberOfEvents() const {
  std::int64_t n = 0;
  for (const auto& d : fItems) n += d->Getevents();
  return n;
}

void TDataList::Clear() {
  Tell([](TDataListObserver& o) { o.AboutToClear(); });
  fItems.clear();
  Tell([](TDataListObserver& o) { o.Cleared(); });
}

void TDataList::Delete(int i) { Delete(GetData(i)); }

void TDataList::Delete(const std::shared_ptr<TData>& data) {
  const int index = data ? IndexOf(data.get()) : -1;
  if (index < 0) return;
  // Keeps the object alive while its entry goes, whoever else holds it.
  const std::shared_ptr<TData> removed = data;
  const std::shared_ptr<TData> parent = removed->fParent;
  Tell([&](TDataListObserver& o) { o.ItemAboutToBeRemoved(removed); });

  for (const auto& kid : removed->GetKids(*this)) {
    if (parent) {
      // Kid event e pointed at removed row link[e], which is parent row
      // removed->link[link[e]].
      std::vector<std::int32_t> composed(kid->fLink.size(), 0);
      for (std::size_t e = 0; e < composed.size(); ++e) {
        const std::int32_t r = kid->fLink[e];
        composed[e] = r >= 0 && r < removed->fevents ? removed->fLink[static_cast<std::size_t>(r)] : -1;
      }
      // A view keeps reading the values it read so far.
      if (kid->fView && kid->fView->rows.empty()) kid->fView->rows = kid->fLink;
      kid->fParent = parent;
      kid->fLink = std::move(composed);
    } else {
      std::vector<TColor> colors = kid->GetColors();
      std::string name = kid->GetFullName();
      kid->SetParent(nullptr);
      kid->fcolor = std::move(colors);
      kid->f1Name = std::move(name);
      // A root selects from nothing: the gate that picked it from the removed
      // parent would otherwise be saved and bred under its old name.
      kid->gate.reset();
    }
  }

  if (parent) {
    // The removed object's colour leaves its events: everything else under
    // the same root paints its own colour again (except those that do not
    // paint at all).
    const auto root = parent->Grandpa();
    for (const auto& d : fItems)
      if (d != removed && !d->GetColorDisabled() && d->Grandpa() == root) d->SetColors(d->GetNativeColor());
  }

  removed->FDeleted = true;
  fItems.erase(fItems.begin() + index);
  Tell([&](TDataListObserver& o) { o.ItemRemoved(removed); });
}

std::string TDataList::CreateName(const TData& source, const std::string& suffix) const {
  const std::string& shortName = source.GetShortName();
  const std::string base = shortName.find(suffix) == std::string::npos ? suffix : shortName;
  const auto root = source.Grandpa();
  for (int k = 1;; ++k) {
    std::string name = base + "_" + std::to_string(k);
    const bool taken = std::any_of(fItems.begin(), fItems.end(), [&](const std::shared_ptr<TData>& d) {
      return d->GetShortName() == name && d->Grandpa() == root;
    });
    if (!taken) return name;
  }
}

TDataList& DataList() {
  static TDataList list;
  return list;
}

}  // namespace vortalis
