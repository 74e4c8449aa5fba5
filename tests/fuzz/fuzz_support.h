#pragma once
// What every fuzz target shares: the readers work on files, so each input is
// written to a file in a private temporary folder; messages and the log are
// kept quiet and off the user's own folders.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vortalis::fuzz {

// Writes the input to `name` in the temporary folder and returns its path.
std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& name);
// A path for a file a target writes itself.
std::string OutputPath(const std::string& name);

}  // namespace vortalis::fuzz

// The libFuzzer entry point each target defines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
