/*
 * Builds one plate data object from a folder of per-well FCS files. LoadPlate lists the folder and
 * keeps names that carry a well position, reads the files in parallel while a temporary message
 * hook collects the readers' warnings, then checks each file in name order against the first
 * usable one (parameter count, channel names). It copies their events end to end into one object,
 * records each well's event range, and finally keeps one file per well. SkippedMessage joins the
 * result's two lists into one text.
 */
#include "core/plates/load_plate.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "core/base/messages.h"
#include "core/base/multi_thread.h"
#include "core/base/text_codec.h"
#include "core/data/data.h"
#include "core/io/data_import.h"

namespace vortalis {
namespace fs = std::filesystem;

// Skipped files come first under their heading, then the reordered ones, each section's lines
// separated by line breaks: two skipped files give "2 files were left out of the plate:" followed
// by one line per file.
std::string TPlateLoad::SkippedMessage() const {
  std::string text;
  if (!skipped.empty()) {
    text = std::to_string(skipped.size()) + (skipped.size() == 1 ? " file was" : " files were") +
           " left out of the plate:";
    for (const auto& s : skipped) text += "\n" + s;
  }
  if (!reordered.empty()) {
    if (!text.empty()) text += "\n";
    text += "Channels in another order than the first file's, matched by name:";
    for (const auto& s : reordered) text += "\n" + s;
  }
  return text;
}

// Positions are 0-based here: "Scan1B07" has 'B' at index 5 and "07" at 6-7, giving row 1 and col
// 6.
bool PlateWellOfName(const std::string& stem, int& row, int& col) {
  if (stem.size() < 8) return false;
  const char letter = stem[5];
  if (letter < 'A' || letter > 'Z') return false;
  if (!std::isdigit(static_cast<unsigned char>(stem[6])) || !std::isdigit(static_cast<unsigned char>(stem[7])))
    return false;
  const int number = (stem[6] - '0') * 10 + (stem[7] - '0');
  // "00" is rejected, so columns run from 0 to 98.
  if (number < 1) return false;
  row = letter - 'A';
  col = number - 1;
  return true;
}

TPlateLoad LoadPlate(const std::string& folder) {
  struct TCandidate {
    std::string name;
    std::string path;
    int row = 0, col = 0;
    std::shared_ptr<TData> data;
    std::string error;
    std::vector<int> channels;  // the file's channel of each plate channel
  };
  TPlateLoad result;
  std::vector<TCandidate> files;
  std::error_code ec;
  // A listing error ends the loop through `ec` and is thrown just after it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // The extension is lowercased first, so ".FCS" counts; "._" names are dropped without being
    // listed.
    if (ext != ".fcs" || name.rfind("._", 0) == 0) continue;
    TCandidate c;
    c.name = name;
    c.path = it->path().string();
    if (!PlateWellOfName(it->path().stem().string(), c.row, c.col)) {
      result.skipped.push_back(name + ": the name carries no well position (a letter at 6, a number at 7-8)");
      continue;
    }
    files.push_back(std::move(c));
  }
  if (ec) throw std::runtime_error("Cannot list the plate folder " + folder + ": " + ec.message());
  // Name order, so that the plate is the same on every file system.
  std::sort(files.begin(), files.end(), [](const TCandidate& a, const TCandidate& b) { return a.name < b.name; });
  std::sort(result.skipped.begin(), result.skipped.end());

  // Warnings of the readers are collected, not shown from the workers (the
  // window's message box waits for the thread that is waiting here).
  std::mutex lock;
  std::vector<std::string> warnings;
  // The hook stays in place only while the files are read and is restored right after.
  const TMessageHook previous = SetMessageHook([&](const std::string& text) {
    std::lock_guard guard(lock);
    warnings.push_back(text);
  });
  // Chunks of one file: each worker writes only the candidates of its own range, so the candidates
  // need no lock.
  ParallelRanges(static_cast<int>(files.size()), 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      TCandidate& c = files[static_cast<std::size_t>(i)];
      try {
        c.data = TryOpen(c.path, 0);
        // A null result from TryOpen is recorded as "no events".
        if (!c.data) c.error = "no events";
      } catch (const std::exception& e) {
        c.error = e.what();
      } catch (...) {
        c.error = "cannot be read";
      }
    }
  });
  SetMessageHook(previous);
  if (!warnings.empty()) {
    std::string text;
    for (const auto& w : warnings) text += (text.empty() ? "" : "\n") + w;
    ShowMessage(text);
  }

  const TData* first = nullptr;
  std::size_t events = 0;
  int maxRow = -1, maxCol = -1;
  std::vector<TCandidate*> used;
  for (auto& c : files) {
    if (!c.error.empty()) {
      result.skipped.push_back(c.name + ": " + c.error);
      continue;
    }
    // `first` is the first file that passed all checks, so every later file is compared with that
    // one.
    if (first && c.data->GetCaseSize() != first->GetCaseSize()) {
      result.skipped.push_back(c.name + ": " + std::to_string(c.data->GetCaseSize()) + " parameters instead of " +
                               std::to_string(first->GetCaseSize()));
      c.data.reset();
      continue;
    }
    // Channels go by name: a file whose channels are others is left out, one
    // that has them in another order is matched by name.
    const int count = c.data->GetCaseSize();
    // For each channel p of the first file, the first not-yet-used channel of this file with the
    // same trimmed name; taking unused ones only pairs repeated names in order. First A,B,C
    // against a file C,A,B gives {1,2,0}.
    for (int p = 0; p < count; ++p) {
      // The first usable file maps each channel to itself.
      if (!first) {
        c.channels.push_back(p);
        continue;
      }
      int found = -1;
      for (int q = 0; q < count && found < 0; ++q)
        if (SameText(Trim(c.data->Desc(q).pname), Trim(first->Desc(p).pname)) &&
            std::find(c.channels.begin(), c.channels.end(), q) == c.channels.end())
          found = q;
      if (found < 0) break;
      c.channels.push_back(found);
    }
    // After the break, c.channels.size() is the index of the first file's channel that had no
    // match, which names it in the message.
    if (static_cast<int>(c.channels.size()) != count) {
      result.skipped.push_back(c.name + ": it has no channel \"" +
                               first->Desc(static_cast<int>(c.channels.size())).pname + "\" as the first file has");
      c.data.reset();
      continue;
    }
    // Any channel out of place leaves the mapping unsorted, e.g. {1,2,0}.
    if (!std::is_sorted(c.channels.begin(), c.channels.end())) result.reordered.push_back(c.name);
    // Set only after all checks, so a skipped file never becomes the reference.
    if (!first) first = c.data.get();
    // Summed in size_t and checked against INT32_MAX, since the plate object takes an int event
    // count.
    events += static_cast<std::size_t>(c.data->Getevents());
    maxRow = std::max(maxRow, c.row);
    maxCol = std::max(maxCol, c.col);
    used.push_back(&c);
  }
  if (!first) return result;
  if (events > static_cast<std::size_t>(INT32_MAX))
    throw std::runtime_error("The plate folder " + folder + " holds more than " + std::to_string(INT32_MAX) +
                             " events");

  const int params = first->GetCaseSize();
  fs::path dir = fs::path(folder).lexically_normal();
  // A trailing separator leaves an empty filename after normalizing; its parent is the folder
  // itself. The stem then drops any extension, so "run.1" becomes "run".
  if (dir.filename().empty()) dir = dir.parent_path();
  auto plate = TData::Create(dir.stem().string(), static_cast<int>(events), params);
  // The folder is the object's file: its short name is the folder's name
  // without extension, and a project that lists it opens the plate again.
  plate->SetFileName(dir.string());
  for (int p = 0; p < params; ++p) plate->Desc(p) = first->Desc(p);
  // Sized from the largest row and column used; wells without a file keep a default TWellPoint.
  plate->Wells.assign(static_cast<std::size_t>(maxRow + 1),
                      std::vector<TWellPoint>(static_cast<std::size_t>(maxCol + 1)));
  int offset = 0;
  for (TCandidate* c : used) {
    const int n = c->data->Getevents();
    for (int p = 0; p < params; ++p) {
      // Plate channel p is read from the file's matched channel, so the plate keeps the first
      // file's channel order.
      const TColumn col = c->data->Column(c->channels[static_cast<std::size_t>(p)]);
      for (int e = 0; e < n; ++e) plate->Set(offset + e, p, col[static_cast<std::size_t>(e)]);
    }
    // First event and count of the well within the plate object.
    plate->Wells[static_cast<std::size_t>(c->row)][static_cast<std::size_t>(c->col)] = {offset, n};
    result.files.push_back({c->name, c->row, c->col, offset, n});
    offset += n;
    // Each file's object is released once its events are copied.
    c->data.reset();
  }
  plate->NonEmptyWellCount = static_cast<std::int32_t>(used.size());
  // A later file for a well replaces the earlier one: keep the last entry.
  std::stable_sort(result.files.begin(), result.files.end(), [](const TPlateFile& a, const TPlateFile& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::vector<TPlateFile> unique;
  for (const auto& f : result.files) {
    if (!unique.empty() && unique.back().row == f.row && unique.back().col == f.col) {
      // Said, not silent: the user may have meant the other one.
      result.skipped.push_back(unique.back().file + ": replaced by " + f.file + ", a later file for the same well");
      unique.back() = f;
    } else
      unique.push_back(f);
  }
  result.files = std::move(unique);
  result.data = plate;
  return result;
}

}  // namespace vortalis
