#pragma once
// A recorded run (a file of raw event packets, as the acquisition windows log
// them) saved as an FCS 3.2 list-mode file. Only the parameters after the
// first 32 are saved: in the standard 38-channel layout "FS", "SS", "FL1" ...
// "FL4", "Time" and "BW".
#include <cstdint>
#include <string>

#include "core/acquisition/iqsp_decoder.h"

namespace vortalis {

// The name of saved parameter `index` (parameter 32 + index): in the float
// file "FS", "SS", "FL1" ... "FL4", "Time", "BW", then "ch" + index; in the
// ZavudIda-compatible file "FS Log" ... "FL4 Log", "Time", "BW".
std::string SavedParameterName(int index, bool compatible);

// The float layout: every saved parameter as a 32-bit float ($PnR 2240).
// Writes every real event of `packetFile`, or the first `maxEvents` when
// 1 <= maxEvents < that count; returns how many were written. Throws
// std::runtime_error when the file cannot be read or written, or when the
// layout has no parameters after the first 32.
std::int64_t SaveData(const TiQSPDecoder& decoder, const std::string& packetFile, const std::string& fcsFile,
                      std::int64_t maxEvents);

// The ZavudIda-compatible integer layout of saved parameters 0 ... 7: six
// 10-bit logarithmic channels (16 bits), the time in steps of
// `timeResolution` seconds from the first event (32 bits; 0.1 when it is not
// positive), and the width as a 10-bit linear channel of 0 ... 100 (16 bits).
std::int64_t SaveDataInt(const TiQSPDecoder& decoder, const std::string& packetFile, const std::string& fcsFile,
                         std::int64_t maxEvents, double timeResolution);

// A value as a channel of `bits` bits over 0 ... full: logarithmic over four
// decades, or linear; negative values give 0, values beyond the range the top
// channel.
int ZavudIdaChannel(double v, double full, int bits, bool logarithmic);

}  // namespace vortalis
