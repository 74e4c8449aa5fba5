#pragma once
// Dragging data objects from the data list onto other windows (the time
// plot's pages, the field plot's panels). Within this process the drag
// carries the objects' list positions; a drop takes back only objects that
// are still listed.
#include <QMimeData>
#include <memory>
#include <vector>

namespace vortalis {

class TData;
class TDataList;

inline constexpr const char* kDataMimeType = "application/x-vortalis-data";

// Drag data naming `objects` (their positions in `list`).
QMimeData* DataMimeData(const std::vector<std::shared_ptr<TData>>& objects, const TDataList& list);
// The listed objects a drop names, in drag order; empty for other drops.
std::vector<std::shared_ptr<TData>> DroppedData(const QMimeData* mime, const TDataList& list);
bool CarriesData(const QMimeData* mime);

}  // namespace vortalis
