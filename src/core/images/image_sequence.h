#pragma once
// Spectral image sequences: folders of frames, one per wavelength, as data
// objects with one parameter per frame (named by its wavelength) and one
// event per pixel; their pseudo-colour picture; writing them back as a
// folder of 8-bit BMP frames.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/data/image_frames.h"

namespace vortalis {

// Called after each frame with the frames done and the total; false stops
// the load.
using TFrameProgress = std::function<bool(int done, int total)>;

// The entries of a folder (names only) but ".", ".." and names beginning
// "._". A folder that cannot be listed throws EReadError.
std::vector<std::string> ListFolder(const std::string& folder);

// The numbered 8-bit BMP frames of a folder (uncompressed or run-length
// compressed): files "<digits>.bmp" (any case), in order of their numbers
// ("450.bmp" before "0500.bmp"); the number is the wavelength. The first
// frame fixes the size; a frame of another size or not of 8 bits keeps zeros. Nothing when
// the folder holds no such file or `progress` stopped the load. A damaged
// BMP file throws EReadError.
std::shared_ptr<TData> LoadMultiPage(const std::string& folder, const TFrameProgress& progress = {});

// The Kodak BIP frames of a folder: files ".bip" whose name holds "W" or "w"
// and six digits, the wavelength being those digits div 1000. As above
// otherwise; a damaged BIP file throws EReadError.
std::shared_ptr<TData> KodakLoadMultiPage(const std::string& folder, const TFrameProgress& progress = {});

// The data object of a sequence (whose frames it takes over, leaving
// `frames` empty): short name "ImageSequence", colour map, values, value
// range, pseudo colours and pseudo image. Throws std::invalid_argument for a
// sequence without frames or with more pixels than events can count.
std::shared_ptr<TData> CreateSequenceData(TSequence& frames);

// Writes a sequence object's frames into `folder` (created when missing) as
// "<wavelength>.bmp", 8 bits with a grey palette. Float frames are scaled
// onto 0..255 over the sequence's value range. Nothing for other objects.
// A file that cannot be written throws std::runtime_error.
void SaveMultiImg(const TData& data, const std::string& folder);

// Per frame the RGB weight of its wavelength, each component divided by its
// sum over the frames (left as it is when that sum is 0).
std::vector<TRGBWeight> CreateColorMap(const TSequence& frames);
// The weight of one wavelength in nm, before the division by the sums.
TRGBWeight WavelengthColor(double lambda);

// Every pixel's colour from its spectrum and RGBTab, spread over 0..255 by
// the largest and smallest component of all pixels, into ImageColor; the
// event colours are reset. Nothing changes when all components are equal.
void PseudoColors(TData& data);

// A picture of frame 0's size whose pixel (x, y) is the colour of event
// x + width * y.
std::shared_ptr<TBitmap> CreatePseudoImage(const TData& data);

}  // namespace vortalis
