#pragma once
// Large tables (events x parameters) are filled right after they are
// allocated, and on Linux the first touch of fresh memory costs more than the
// filling itself. Asking for huge pages before that first touch cuts the cost
// several times over. Small blocks, and systems without the feature, are left
// as they are.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vortalis {

// Advises the kernel to back [p, p + bytes) with huge pages; call before the
// memory is first written.
void AdviseHugePages(void* p, std::size_t bytes);

// An allocator that leaves new elements of trivial types unwritten
// (default-initialised): for tables whose every value is written right after
// they are sized.
template <class T>
struct TUninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUninitAllocator<U>;
  };
  TUninitAllocator() = default;
  template <class U>
  TUninitAllocator(const TUninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using TUninitVector = std::vector<T, TUninitAllocator<T>>;

// Sizes `v` to n elements whose values are left unwritten, advising huge
// pages before anything touches them.
template <class T>
void AllocateLarge(TUninitVector<T>& v, std::size_t n) {
  TUninitVector<T> fresh;
  fresh.reserve(n);
  AdviseHugePages(fresh.data(), n * sizeof(T));
  fresh.resize(n);
  v.swap(fresh);
}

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
