#pragma once
// A string list that refuses duplicates, and the reconciliation of channel
// names before several data objects are joined (the rules behind the
// reconciliation dialog).
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "core/data/data_list.h"

namespace vortalis {

class TData;

// Strings, each with an optional object, none equal to another (ignoring
// case when the list is case-indifferent).
class TUniqueList {
 public:
  explicit TUniqueList(bool caseIndifferent = false) : fCaseIndifferent(caseIndifferent) {}

  // -1 for a string the list already holds, else the new index.
  int Add(const std::string& s) { return AddObject(s, {}); }
  int AddObject(const std::string& s, std::any object);
  // Adds the other list's strings (and objects) one by one under the same rule.
  void AddStrings(const TUniqueList& other);

  int Count() const { return static_cast<int>(fStrings.size()); }
  const std::string& Strings(int i) const { return fStrings.at(static_cast<std::size_t>(i)); }
  const std::any& Objects(int i) const { return fObjects.at(static_cast<std::size_t>(i)); }
  const std::vector<std::string>& StringList() const { return fStrings; }
  int IndexOf(const std::string& s) const;  // -1 when absent

  bool CaseIndifferent() const { return fCaseIndifferent; }
  // Switching to case-indifferent drops the strings that now collide with an
  // earlier one.
  void SetCaseIndifferent(bool value);

 private:
  bool Same(const std::string& a, const std::string& b) const;

  bool fCaseIndifferent;
  std::vector<std::string> fStrings;
  std::vector<std::any> fObjects;
};

// The names of several data objects brought into agreement: `usl` holds the
// distinct (trimmed, case-indifferent) channel names in order of first
// appearance, `str` the new name of each, which the user edits by renaming
// columns.
class TReconciliation {
 public:
  explicit TReconciliation(std::vector<std::shared_ptr<TData>> objects);

  // Every object has the largest object's channel count and that many
  // distinct names exist: nothing needs asking.
  bool Agree() const;

  const std::vector<std::shared_ptr<TData>>& dl() const { return fObjects; }
  const TUniqueList& usl() const { return fUsl; }
  const std::vector<std::string>& str() const { return fStr; }

  // The table's columns: the distinct entries of str, in first-seen order.
  std::vector<std::string> Columns() const;
  // Whether object `row` has a channel whose current name maps to `column`.
  bool Has(int row, const std::string& column) const;

  // Every entry of str equal to `current` (ignoring case) becomes `answer`;
  // false (nothing changes) when the two are equal ignoring case or answer is
  // blank. A column renamed to another column's name (in any case) joins it
  // under that column's spelling.
  bool RenameColumn(const std::string& current, const std::string& answer);

  // Renames every object's channels from usl to str, then rearranges each
  // object's channels into `order` (column names), announcing the change.
  void Apply(const std::vector<std::string>& order) const;

 private:
  std::vector<std::shared_ptr<TData>> fObjects;
  TUniqueList fUsl{true};
  std::vector<std::string> fStr;
  int fMaxCases = 0;
};

}  // namespace vortalis
