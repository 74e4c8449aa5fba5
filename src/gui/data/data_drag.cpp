#include "gui/data/data_drag.h"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>

#include "core/data/data.h"
#include "core/data/data_list.h"

namespace vortalis {

// Positions and addresses both: a drop checks that the object at the
// position is still the one dragged (the list may change during a drag).
QMimeData* DataMimeData(const std::vector<std::shared_ptr<TData>>& objects, const TDataList& list) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  const auto& items = list.Items();
  for (const auto& d : objects) {
    const auto it = std::find(items.begin(), items.end(), d);
    if (it != items.end())
      out << static_cast<qint32>(it - items.begin()) << static_cast<quint64>(reinterpret_cast<quintptr>(d.get()));
  }
  auto* mime = new QMimeData;
  mime->setData(kDataMimeType, bytes);
  return mime;
}

std::vector<std::shared_ptr<TData>> DroppedData(const QMimeData* mime, const TDataList& list) {
  std::vector<std::shared_ptr<TData>> objects;
  if (!CarriesData(mime)) return objects;
  QDataStream in(mime->data(kDataMimeType));
  const auto& items = list.Items();
  while (!in.atEnd()) {
    qint32 position = -1;
    quint64 address = 0;
    in >> position >> address;
    if (in.status() != QDataStream::Ok) break;
    if (position >= 0 && static_cast<std::size_t>(position) < items.size() &&
        reinterpret_cast<quintptr>(items[static_cast<std::size_t>(position)].get()) == address)
      objects.push_back(items[static_cast<std::size_t>(position)]);
  }
  return objects;
}

bool CarriesData(const QMimeData* mime) { return mime && mime->hasFormat(kDataMimeType); }

}  // namespace vortalis
