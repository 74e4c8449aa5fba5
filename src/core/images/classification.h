#pragma once
// Classification of an image's pixels against classes (training sets: data
// objects over the image's channels, usually regions of it).
//
// SAM, the spectral angle mapper: each class is its mean spectrum scaled to
// unit length; a pixel goes to the class at the smallest angle
// arccos(m . x / |x|) (the first on ties). With sigma >= 0 a class is only
// considered for pixels within sigma times its training SD (the spread of
// its own pixels' angles). A pixel whose spectrum is all zeros has no angle
// and stays unclassified, and takes no part in its class's training SD.
// SD classification unmixes every pixel on the classes' unit mean spectra
// (ClassifyByReferences).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/data/data_list.h"

namespace vortalis {

struct TSamResult {
  std::vector<std::int32_t> classOf;  // per pixel: its class, -1 for none
  std::vector<std::int32_t> counts;   // pixels per class
  // Per class: the root mean square angle of its training pixels (0 for one
  // pixel) and of the pixels it was given (over count - 1; for one pixel
  // the plain sum of squares).
  std::vector<double> trainSd, testSd;
};

// Throws std::invalid_argument, naming the class, when a class has another
// channel count than the image (every classification checks this first).
void CheckClassChannels(const TData& image, const std::vector<std::shared_ptr<TData>>& classes);

// Throws std::invalid_argument for a class with another channel count than
// the image. No classes: every pixel unclassified.
TSamResult SamClassify(const TData& image, const std::vector<std::shared_ptr<TData>>& classes, double sigma);

// One child of `image` per class, named and coloured like it, holding the
// class's pixels in pixel order; `Deviation` is the class's test SD. The
// caller lists them.
std::vector<std::shared_ptr<TData>> SamResultObjects(const std::shared_ptr<TData>& image,
                                                     const std::vector<std::shared_ptr<TData>>& classes,
                                                     const TSamResult& result, const TDataList& list);

// "SD Classification": the result objects of the unmixing classification.
// Throws std::invalid_argument for a class with another channel count.
std::vector<std::shared_ptr<TData>> SdClassify(const std::shared_ptr<TData>& image,
                                               const std::vector<std::shared_ptr<TData>>& classes,
                                               const TDataList& list);

// "Decomposition": the image unmixed (non-negative) on the unit mean spectra
// of `classes`, one parameter per class named after it, added to nothing
// (the caller lists it). Throws std::invalid_argument for no class, a class
// with another channel count, or spectra that depend on one another.
std::shared_ptr<TData> DecomposeOnClasses(const std::shared_ptr<TData>& image,
                                          const std::vector<std::shared_ptr<TData>>& classes, const TDataList& list);

}  // namespace vortalis
