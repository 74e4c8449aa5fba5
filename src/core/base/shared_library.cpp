#include "core/base/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace vortalis {

namespace {

std::string LastError() {
  const char* e = dlerror();
  return e ? e : "unknown reason";
}

}  // namespace

TSharedLibrary::TSharedLibrary(std::string soname) : fName(std::move(soname)) {
  fHandle = dlopen(fName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!fHandle) throw std::runtime_error(fName + " cannot be loaded: " + LastError());
}

TSharedLibrary::~TSharedLibrary() { dlclose(fHandle); }

void* TSharedLibrary::Symbol(const char* name) const {
  dlerror();
  void* f = dlsym(fHandle, name);
  if (!f) throw std::runtime_error(fName + " has no function " + name + ": " + LastError());
  return f;
}

}  // namespace vortalis
