#pragma once
// Large tables (events x parameters) are filled right after they are
// allocated, and on Linux the first touch of fresh memory costs more than the
// filling itself. Asking for huge pages before that first touch cuts the cost
// several times over. Small blocks, and systems without the feature, are left
// as they are.
#include <cstddef>
#include <vector>

namespace vortalis {

// Advises the kernel to back [p, p + bytes) with huge pages; call before the
// memory is first written.
void AdviseHugePages(void* p, std::size_t bytes);

// Replaces `v` by n value-initialised elements, advising huge pages first.
template <class T>
void ResizeLarge(std::vector<T>& v, std::size_t n) {
  std::vector<T> fresh;
  fresh.reserve(n);
  AdviseHugePages(fresh.data(), n * sizeof(T));
  fresh.resize(n);
  v.swap(fresh);
}

}  // namespace vortalis
