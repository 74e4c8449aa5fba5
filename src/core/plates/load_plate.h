#pragma once
// A folder of FCS files, one per well, as one plate data object.
#include <memory>
#include <string>
#include <vector>

namespace vortalis {

class TData;

// A well file that went into the plate.
struct TPlateFile {
  std::string file;  // the file name without folder
  int row = 0, col = 0;
  int first = 0, count = 0;  // its events in the plate object
};

struct TPlateLoad {
  std::shared_ptr<TData> data;    // null when no file could be used
  std::vector<TPlateFile> files;  // in plate order (A01, A02, ..., B01, ...)
  // "name: reason" for every "*.fcs" file left out.
  std::vector<std::string> skipped;
  // The files whose channels came in another order, matched by name.
  std::vector<std::string> reordered;
  // One text listing the skipped and the reordered files; empty when there
  // are none.
  std::string SkippedMessage() const;
};

// Row and column of a plate file name (without folder and extension): an
// upper-case letter at position 6 (1-based) and a number from 01 at 7-8.
bool PlateWellOfName(const std::string& stem, int& row, int& col);

// Reads every "*.fcs" file of `folder` (names starting with "._" left out)
// on the worker pool. Files are taken in name order; a later file for the
// same well replaces the earlier one, which is listed as left out. Files
// whose names carry no well, that cannot be read or hold no events, or whose
// parameter count or channel names differ from the first usable file's are
// skipped and listed; channels in another order are matched by name. Throws
// when the folder cannot be listed.
TPlateLoad LoadPlate(const std::string& folder);

}  // namespace vortalis
