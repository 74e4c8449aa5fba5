#pragma once
// Libraries that only a few commands need (the HTTP client of the update
// check, the workbook writer) are opened when first used instead of at
// start-up: every library linked at start-up costs each run of the program
// its loading time and resident memory, libcurl with its TLS and
// authentication libraries most of all.
#include <string>

namespace vortalis {

class TSharedLibrary {
 public:
  // Opens the library by its soname ("libcurl.so.4"); throws
  // std::runtime_error naming it when it cannot be loaded.
  explicit TSharedLibrary(std::string soname);
  ~TSharedLibrary();
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;

  // The function of that name, typed as F (a function type, for example
  // decltype(curl_easy_init)); throws std::runtime_error when the library
  // lacks it.
  template <class F>
  F* Function(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;

  std::string fName;
  void* fHandle = nullptr;
};

}  // namespace vortalis
