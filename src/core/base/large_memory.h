#pragma once
// Large tables (events x parameters) are filled right after they are
// allocated, and on Linux the first touch of fresh memory costs more than the
// filling itself. Asking for huge pages before that first touch cuts the cost
// several times over. Small blocks, and systems without the feature, are left
// as they are.
#include <cstddef>
#include <limits>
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
// Large blocks take whole huge pages (they start on a huge-page boundary and
// are rounded up to whole ones) and carry the huge-page hint from the start,
// so that no part of them is faulted in 4 KiB pages.
template <class T>
struct TUninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUninitAllocator<U>;
  };
  TUninitAllocator() = default;
  template <class U>
  TUninitAllocator(const TUninitAllocator<U>&) noexcept {}

  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static bool Large(std::size_t n) { return n >= 2 * kHugePage / sizeof(T); }
  static std::size_t HugeBytes(std::size_t n) { return (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage; }
  T* allocate(std::size_t n) {
    if (!Large(n)) return std::allocator<T>::allocate(n);
    if (n > (std::numeric_limits<std::size_t>::max() - kHugePage) / sizeof(T)) throw std::bad_array_new_length();
    void* p = ::operator new (HugeBytes(n), std::align_val_t{kHugePage});
    AdviseHugePages(p, HugeBytes(n));
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (!Large(n)) return std::allocator<T>::deallocate(p, n);
    ::operator delete (p, std::align_val_t{kHugePage});
  }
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

// Sizes `v` to exactly n elements whose values are left unwritten.
template <class T>
void AllocateLarge(TUninitVector<T>& v, std::size_t n) {
  TUninitVector<T> fresh;
  fresh.reserve(n);
  fresh.resize(n);
  v.swap(fresh);
}

// Replaces `v` by n copies of `value`, advising huge pages first.
template <class T>
void ResizeLarge(std::vector<T>& v, std::size_t n, const T& value = T{}) {
  std::vector<T> fresh;
  fresh.reserve(n);
  AdviseHugePages(fresh.data(), n * sizeof(T));
  fresh.resize(n, value);
  v.swap(fresh);
}

}  // namespace vortalis
