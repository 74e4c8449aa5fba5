#pragma once

namespace vortalis {

inline constexpr const char* kVersion = "11.22";
inline constexpr const char* kProgramName = "Vortalis";
// "Vortalis 11.22": what --version prints.
inline constexpr const char* kVersionLine = "Vortalis 11.22";
// Key of the single-instance server, the program's GUID.
inline constexpr const char* kInstanceKey = "81F781CE-3C40-4C13-BFCB-DDC4E8FDD291";

}  // namespace vortalis
