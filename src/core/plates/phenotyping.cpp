/*
 * Counts phenotypes per tube: each tube is a set of die columns, each event gets a code with one
 * bit per die (set when its value is at least the die's threshold), and the counts per code form
 * `gramma`. FillTubes builds Tubes from `datas` (one tube per object when there are several; per
 * well, per TubeSize block or the whole object when there is one), rebuilds the MAB name table,
 * resets groups and sets every threshold to half the largest value, then counts. MoveThreshold
 * changes thresholds and recounts. LoadProject restores objects, selections, groups, thresholds
 * and names saved by SaveProject, calling FillTubes first because the sizes of groups and
 * thresholds come from it.
 */
#include "core/plates/phenotyping.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "core/base/multi_thread.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/io/data_import.h"
#include "core/plates/load_plate.h"
#include "core/shell/settings.h"

namespace vortalis {

// The first die is the highest bit and the leftmost sign: code 5 with 3 dies gives "+-+".
std::string PhenotypeLabel(int code, int dies) {
  std::string label;
  for (int j = 0; j < dies; ++j) label += (code >> (dies - 1 - j)) & 1 ? '+' : '-';
  return label;
}

std::vector<std::vector<std::int32_t>> CountPhenotypes(const std::vector<TTube>& tubes,
                                                       const std::vector<std::vector<double>>& thresholds) {
  // Tubes with no dies or more than 20 keep an empty row; others get 2^D counters.
  std::vector<std::vector<std::int32_t>> gramma(tubes.size());
  for (std::size_t i = 0; i < tubes.size(); ++i) {
    const TTube& tube = tubes[i];
    const std::size_t D = tube.size();
    if (D == 0 || D > 20) continue;
    gramma[i].assign(std::size_t{1} << D, 0);
    // The event count is taken from the first die, so every die column of the tube must hold at
    // least that many values, and thresholds[i] at least D entries.
    const std::size_t events = tube[0].size();
    // Per chunk of events: the codes built die by die (one pass per die over
    // contiguous values), then counted.
    std::mutex lock;
    // Chunks of 65536 events; each chunk counts into its own `local` and adds it to the tube's row
    // under the lock.
    ParallelRanges(static_cast<int>(events), 1 << 16, [&](int begin, int end) {
      std::vector<std::uint32_t> code(static_cast<std::size_t>(end - begin), 0);
      for (std::size_t j = 0; j < D; ++j) {
        const double t = thresholds[i][j];
        const double* v = tube[j].data();
        for (int e = begin; e < end; ++e)
          code[static_cast<std::size_t>(e - begin)] =
              (code[static_cast<std::size_t>(e - begin)] << 1) | (v[e] >= t ? 1u : 0u);
      }
      std::vector<std::int32_t> local(gramma[i].size(), 0);
      for (const std::uint32_t c : code) ++local[c];
      std::lock_guard guard(lock);
      for (std::size_t a = 0; a < local.size(); ++a) gramma[i][a] += local[a];
    });
  }
  return gramma;
}

void TPhenotyping::FillTubes() {
  Tubes.clear();
  const auto tubeOf = [](const TData& d, int first, int count) {
    // One column per selected channel, in Selected order, holding events first to first+count-1.
    TTube tube(d.Selected.size());
    for (std::size_t k = 0; k < d.Selected.size(); ++k) {
      tube[k].resize(static_cast<std::size_t>(count));
      d.Column(d.Selected[k]).CopyTo(static_cast<std::size_t>(first), static_cast<std::size_t>(count), tube[k].data());
    }
    return tube;
  };
  if (datas.size() >= 2) {
    const std::size_t D = datas[0]->Selected.size();
    for (const auto& d : datas) {
      TTube t = tubeOf(*d, 0, d->Getevents());
      // Every tube is brought to the first object's die count: extra dies are dropped and missing
      // ones filled with zeros. A second object with 2 selected channels next to a first with 3
      // gets a third die of zeros.
      t.resize(D, std::vector<double>(static_cast<std::size_t>(d->Getevents()), 0.0));
      Tubes.push_back(std::move(t));
    }
  } else if (datas.size() == 1) {
    const TData& d = *datas[0];
    if (d.NonEmptyWellCount > 0) {
      for (const auto& row : d.Wells)
        for (const auto& w : row)
          if (w.Y > 0 && w.X >= 0 && w.X + w.Y <= d.Getevents()) Tubes.push_back(tubeOf(d, w.X, w.Y));
    } else if (!d.TubeSize.empty()) {
      int first = 0;
      for (const std::int32_t n : d.TubeSize) {
        // Each block is clamped to the events left: 1000 events with TubeSize {600, 600} give
        // tubes of 600 and 400, and a later block gets 0.
        const int count = std::clamp(n, 0, d.Getevents() - first);
        Tubes.push_back(tubeOf(d, first, count));
        first += count;
      }
    } else {
      Tubes.push_back(tubeOf(d, 0, d.Getevents()));
    }
  }
  // The MAB table: a row per tube with the names of its object's dies
  // (every tube of one object shares that object's names), and the first
  // object's names in the header row.
  const int D = DieCount();
  if (!datas.empty()) {
    const auto names = [&](std::size_t tube) {
      // With several objects tube i belongs to object i; with one, every tube uses its names.
      const TData& d = *datas[datas.size() >= 2 ? tube : 0];
      // Column 0 is left for the row number RenumberMabs writes.
      std::vector<std::string> row(static_cast<std::size_t>(D + 1));
      for (int k = 0; k < D && k < d.GetSelectedCount(); ++k)
        row[static_cast<std::size_t>(k + 1)] = d.Desc(d.Selected[static_cast<std::size_t>(k)]).GetName();
      return row;
    };
    // Row 0 is the header, taken from the first object's names.
    mabs.assign(1, names(0));
    for (int i = 0; i < TubeCount(); ++i) mabs.push_back(names(static_cast<std::size_t>(i)));
    RenumberMabs();
  }
  // The largest value over all tubes, never below 0; each threshold starts at its half, e.g. 500
  // for a largest value of 1000.
  M = 0;
  for (const auto& t : Tubes)
    for (const auto& die : t)
      for (const double v : die) M = std::max(M, v);
  Group.assign(Tubes.size(), 0);
  Marks.assign(Tubes.size(), std::vector<double>(static_cast<std::size_t>(D), M / 2));
  Count();
}

void TPhenotyping::Count() {
  gramma = CountPhenotypes(Tubes, Marks);
  maxval = 0;
  for (const auto& row : gramma)
    for (const auto v : row) maxval = std::max(maxval, v);
}

// Out-of-range tubes or dies are ignored. The value goes to the tube itself, to every tube of its
// group when it has a nonzero group, or to every ungrouped tube when it is ungrouped and `lock` is
// set.
void TPhenotyping::MoveThreshold(int tube, int die, double value, bool lock) {
  if (tube < 0 || tube >= TubeCount() || die < 0 || die >= DieCount()) return;
  const TColor g = Group[static_cast<std::size_t>(tube)];
  for (int i = 0; i < TubeCount(); ++i) {
    const TColor gi = Group[static_cast<std::size_t>(i)];
    const bool same = i == tube || (g != 0 && gi == g) || (g == 0 && lock && gi == 0);
    if (same && die < static_cast<int>(Marks[static_cast<std::size_t>(i)].size()))
      Marks[static_cast<std::size_t>(i)][static_cast<std::size_t>(die)] = value;
  }
  Count();
}

void TPhenotyping::RenumberMabs() {
  // Row 0 keeps no number; empty rows stay empty.
  for (std::size_t r = 1; r < mabs.size(); ++r)
    if (!mabs[r].empty()) mabs[r][0] = std::to_string(r);
}

std::string TPhenotyping::MabText() const {
  std::string text;
  for (const auto& row : mabs) {
    // Column 0, the row number, is left out; the names are joined with commas and each row ends in
    // LF.
    for (std::size_t c = 1; c < row.size(); ++c) text += (c > 1 ? "," : "") + row[c];
    text += '\n';
  }
  return text;
}

void TPhenotyping::ReadMabText(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty column 0 is put first for the number RenumberMabs writes.
    std::vector<std::string> fields{""};
    std::size_t p = 0;
    for (;;) {
      const std::size_t comma = line.find(',', p);
      std::string f = line.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
      // Empty fields are dropped, so names shift left: "CD3,,CD8" gives {"", "CD3", "CD8"}.
      if (!f.empty()) fields.push_back(std::move(f));
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
    rows.push_back(std::move(fields));
    pos = end + 1;
  }
  std::size_t width = 2;
  for (const auto& r : rows) width = std::max(width, r.size());
  for (auto& r : rows) r.resize(width);
  // Empty text gives a header and one row, both of width 2.
  if (rows.empty()) rows.assign(2, std::vector<std::string>(width));
  mabs = std::move(rows);
  RenumberMabs();
}

std::string TPhenotyping::Title(int tube, int die) const {
  // Shifted by one past the header row and the number column.
  const auto r = static_cast<std::size_t>(tube + 1), c = static_cast<std::size_t>(die + 1);
  return r < mabs.size() && c < mabs[r].size() ? mabs[r][c] : std::string();
}

void TPhenotyping::SaveProject(const std::string& file) const {
  std::error_code ec;
  // The old file is removed first, so keys of an earlier, larger project cannot linger in it.
  std::filesystem::remove(file, ec);
  TSettings ini(file);
  const auto I = [](std::size_t i) { return std::to_string(i); };
  ini.WriteInteger("Main", "Fcount", static_cast<long long>(datas.size()));
  for (std::size_t i = 0; i < datas.size(); ++i) {
    const TData& d = *datas[i];
    ini.WriteString("Main", "file_" + I(i), d.GetFileName());
    ini.WriteInteger("Main", "Tip_" + I(i), d.Gettipchannel());
    ini.WriteInteger("Main", "Sel_" + I(i), d.GetSelectedCount());
    for (std::size_t j = 0; j < d.Selected.size(); ++j)
      ini.WriteInteger("Main", "dat_" + I(i) + "_" + I(j), d.Selected[j]);
  }
  ini.WriteInteger("Main", "TubeCount", TubeCount());
  ini.WriteInteger("Main", "DieCount", DieCount());
  ini.WriteInteger("Main", "GroupCount", static_cast<long long>(Group.size()));
  for (std::size_t i = 0; i < Group.size(); ++i) ini.WriteInteger("Groups", "G_" + I(i), Group[i]);
  for (std::size_t i = 0; i < Marks.size(); ++i)
    for (std::size_t j = 0; j < Marks[i].size(); ++j)
      ini.WriteString("Marks", "M_" + I(i) + "_" + I(j), FormatShortest(Marks[i][j]));
  ini.WriteInteger("Mabs", "RowCount", static_cast<long long>(mabs.size()));
  ini.WriteInteger("Mabs", "ColCount", static_cast<long long>(mabs.empty() ? 0 : mabs[0].size()));
  // Column 0 is not stored; RenumberMabs rebuilds it on loading.
  for (std::size_t i = 0; i < mabs.size(); ++i)
    for (std::size_t j = 1; j < mabs[i].size(); ++j) ini.WriteString("Mabs", "Mab_" + I(i) + "_" + I(j), mabs[i][j]);
}

void TPhenotyping::LoadProject(const std::string& file) {
  if (!std::filesystem::exists(file)) throw std::runtime_error("Cannot open the project " + file);
  const TSettings ini(file);
  const auto I = [](long long i) { return std::to_string(i); };
  // Counts bound what is allocated from the file.
  const auto count = [&](const std::string& section, const std::string& key, long long def, long long most) {
    return std::clamp<long long>(ini.ReadInteger(section, key, def), 0, most);
  };
  datas.clear();
  const long long fcount = count("Main", "Fcount", 0, 10000);
  for (long long i = 0; i < fcount; ++i) {
    const std::string name = ini.ReadString("Main", "file_" + I(i), "");
    if (name.empty()) continue;
    // A plate object's file is its folder.
    auto d = std::filesystem::is_directory(name) ? LoadPlate(name).data : TryOpen(name, 0);
    if (!d) continue;
    d->Select(-1);
    const long long sel = count("Main", "Sel_" + I(i), 0, d->GetCaseSize());
    for (long long j = 0; j < sel; ++j) {
      const long long p = ini.ReadInteger("Main", "dat_" + I(i) + "_" + I(j), -1);
      // Saved channel indices outside the object are ignored.
      if (p >= 0 && p < d->GetCaseSize()) d->Select(static_cast<int>(p));
    }
    d->Settipchannel(static_cast<int>(ini.ReadInteger("Main", "Tip_" + I(i), -1)));
    datas.push_back(std::move(d));
  }
  // FillTubes resets groups, thresholds and names, so these are read from the file only after it,
  // sized by the rebuilt tubes.
  FillTubes();
  for (std::size_t i = 0; i < Group.size(); ++i)
    Group[i] = static_cast<TColor>(ini.ReadInteger("Groups", "G_" + I(static_cast<long long>(i)), 0));
  // Saved thresholds are used only when the saved tube and die counts match the rebuilt ones;
  // otherwise the half-maximum defaults stay. A missing or unreadable threshold reads as 512.
  if (ini.ReadInteger("Main", "TubeCount", 1) == TubeCount() && ini.ReadInteger("Main", "DieCount", 1) == DieCount()) {
    for (std::size_t i = 0; i < Marks.size(); ++i)
      for (std::size_t j = 0; j < Marks[i].size(); ++j) {
        const auto v = ParseDouble(
            ini.ReadString("Marks", "M_" + I(static_cast<long long>(i)) + "_" + I(static_cast<long long>(j)), ""));
        Marks[i][j] = v ? *v : 512;
      }
  }
  const long long rows = count("Mabs", "RowCount", 2, 10000), cols = count("Mabs", "ColCount", 2, 10000);
  // The names from the file replace those FillTubes built; missing counts give a 2 x 2 table.
  mabs.assign(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(cols)));
  for (long long i = 0; i < rows; ++i)
    for (long long j = 1; j < cols; ++j)
      mabs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          ini.ReadString("Mabs", "Mab_" + I(i) + "_" + I(j), "");
  RenumberMabs();
  // Needed because FillTubes counted with the default thresholds.
  Count();
}

}  // namespace vortalis
