#pragma once
// An ordered list of data objects. The process-wide one, DataList(), holds
// every object that exists for the user (the data list window shows it);
// windows keep small lists of their own for the objects they show.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortalis {

class TData;

// What a view of the list hears, in "about to change / changed" pairs. A
// removal whose object has listed children re-parents them between the two.
class TDataListObserver {
 public:
  virtual ~TDataListObserver() = default;
  virtual void ItemAboutToBeAdded(const std::shared_ptr<TData>& data) = 0;
  virtual void ItemAdded(const std::shared_ptr<TData>& data) = 0;
  virtual void ItemAboutToBeRemoved(const std::shared_ptr<TData>& data) = 0;
  virtual void ItemRemoved(const std::shared_ptr<TData>& data) = 0;
  virtual void AboutToClear() = 0;
  virtual void Cleared() = 0;
};

class TDataList {
 public:
  TDataList() = default;
  TDataList(const TDataList&) = delete;
  TDataList& operator=(const TDataList&) = delete;

  // Ignores nothing and objects already listed; otherwise appends.
  void Add(const std::shared_ptr<TData>& data);
  int Count() const { return static_cast<int>(fItems.size()); }
  std::shared_ptr<TData> GetData(int i) const;  // std::out_of_range when i is not listed
  const std::vector<std::shared_ptr<TData>>& Items() const { return fItems; }
  int IndexOf(const TData* data) const;  // -1 when not listed
  bool Contains(const TData* data) const { return IndexOf(data) >= 0; }

  int maxcasesize() const;                   // largest parameter count, 0 when empty
  std::int64_t TotalNumberOfEvents() const;  // sum over the listed objects
  void Clear();

  // Removes an object from the list. Its listed children are re-parented to
  // its parent (links composed through its link) or, for a root, become
  // roots named root_child that keep their event colours; the rest of the
  // tree is then repainted. The object is marked deleted.
  void Delete(int i);
  void Delete(const std::shared_ptr<TData>& data);

  // suffix + "_" + k (or the source's short name + "_" + k when it already
  // contains the suffix) for the smallest k >= 1 that no listed object under
  // the source's root uses as short name.
  std::string CreateName(const TData& source, const std::string& suffix) const;

  // Observers are not owned; one removes itself before it goes.
  void AddObserver(TDataListObserver* observer);
  void RemoveObserver(TDataListObserver* observer);

 private:
  template <typename Call>
  void Tell(Call call) const {
    for (TDataListObserver* o : fObservers) call(*o);
  }

  std::vector<std::shared_ptr<TData>> fItems;
  std::vector<TDataListObserver*> fObservers;
};

// The program's single data list.
TDataList& DataList();

}  // namespace vortalis
