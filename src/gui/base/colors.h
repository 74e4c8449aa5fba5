#pragma once
// The core's colour word (red in the low byte) as a Qt colour and back.
#include <QColor>

#include "core/shell/options.h"

namespace vortalis {

inline QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) | (static_cast<TColor>(c.blue()) << 16);
}

}  // namespace vortalis
