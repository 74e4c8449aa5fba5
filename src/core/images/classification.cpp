/*
 * Sorts the pixels of a multichannel image into classes given as data objects whose mean spectra
 * serve as references; every entry point first checks that each class has the image's channel
 * count. SamClassify scores each pixel by the angle between it and each class's unit mean and
 * keeps the closest class within a per-class angle limit. SamResultObjects then turns that
 * per-pixel result into one child object per class. SdClassify and DecomposeOnClasses hand the
 * classes to ClassifyByReferences and to nonnegative unmixing respectively.
 */
#include "core/images/classification.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/analysis/dye_abundances.h"
#include "core/base/multi_thread.h"
#include "core/data/gating.h"

namespace vortalis {

namespace {

// Rounding can push a cosine just past ±1, where acos would give NaN.
double Angle(double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)); }

// Runs over a's length, so b must be at least as long.
double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

// An empty class list passes; the first mismatch throws.
void CheckClassChannels(const TData& image, const std::vector<std::shared_ptr<TData>>& classes) {
  for (const auto& c : classes)
    if (c->GetCaseSize() != image.GetCaseSize())
      throw std::invalid_argument("class \"" + c->GetShortName() + "\" has " + std::to_string(c->GetCaseSize()) +
                                  " channels, the image " + std::to_string(image.GetCaseSize()));
}

TSamResult SamClassify(const TData& image, const std::vector<std::shared_ptr<TData>>& classes, double sigma) {
  CheckClassChannels(image, classes);
  const int k = static_cast<int>(classes.size());
  const int p = image.GetCaseSize();
  const int events = image.Getevents();
  TSamResult res;
  res.classOf.assign(static_cast<std::size_t>(events), -1);
  res.counts.assign(static_cast<std::size_t>(k), 0);
  res.trainSd.assign(static_cast<std::size_t>(k), 0.0);
  res.testSd.assign(static_cast<std::size_t>(k), 0.0);
  // The result vectors are sized first, so with no classes every pixel stays -1 and the counts and
  // spreads are empty.
  if (k == 0) return res;

  // Unit mean spectra (a zero mean stays zero) and the training spread.
  std::vector<std::vector<double>> unit(static_cast<std::size_t>(k));
  std::vector<double> row(static_cast<std::size_t>(p));
  // The training spread of class i is the root mean square of its own events' angles to its unit
  // mean, over n - 1. Zero events are skipped, and fewer than two usable events give 0.
  for (int i = 0; i < k; ++i) {
    auto& m = unit[static_cast<std::size_t>(i)];
    m = classes[static_cast<std::size_t>(i)]->Average(0, 0);
    const double len = std::sqrt(Dot(m, m));
    if (len > 0)
      for (double& v : m) v /= len;
    double sum = 0;
    int n = 0;
    const TData& c = *classes[static_cast<std::size_t>(i)];
    for (int e = 0; e < c.Getevents(); ++e) {
      c.CopyRow(e, row);
      const double x = std::sqrt(Dot(row, row));
      if (x == 0) continue;
      const double a = Angle(Dot(m, row) / x);
      sum += a * a;
      ++n;
    }
    // Example: angles 0.1 and 0.3 give sum 0.1 and n 2, so the spread is sqrt(0.1 / 1) ≈ 0.316.
    res.trainSd[static_cast<std::size_t>(i)] = n > 1 ? std::sqrt(sum / (n - 1)) : 0.0;
  }
  // A class is out for a pixel when its angle exceeds sigma * SD, that is
  // when the cosine is below cos(sigma * SD); beyond pi nothing is out.
  std::vector<double> minCos(static_cast<std::size_t>(k), -2.0);
  if (sigma >= 0)
    for (int i = 0; i < k; ++i) {
      const double limit = sigma * res.trainSd[static_cast<std::size_t>(i)];
      // Example: sigma 2 and spread 0.1 give limit 0.2 and minimum cosine cos 0.2 ≈ 0.980, so a
      // pixel at angle 0.25 (cosine 0.969) is out. A spread of 0 gives cosine 1, so only exact
      // matches pass.
      if (limit < std::numbers::pi) minCos[static_cast<std::size_t>(i)] = std::cos(limit);
    }

  constexpr int kBlock = 1024;
  // Rounded up: 2500 events make 3 blocks, the last holding 452.
  const int blocks = (events + kBlock - 1) / kBlock;
  // One slot per block and class, so workers never share a sum; they are added up afterwards in
  // block order, which gives the same totals however the blocks were spread over threads.
  std::vector<double> blockSums(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(k), 0.0);
  std::vector<std::int32_t> blockCounts(blockSums.size(), 0);
  // Blocks of pixels: the channel values of a block side by side, so each
  // class's dot products run down contiguous values.
  ParallelRanges(blocks, 16, [&](int begin, int end) {
    // Scratch buffers belong to one worker and are reused for each of its blocks.
    std::vector<double> values(static_cast<std::size_t>(p) * kBlock);
    std::vector<double> dots(static_cast<std::size_t>(k) * kBlock), norm(kBlock);
    for (int blk = begin; blk < end; ++blk) {
      const std::size_t first = static_cast<std::size_t>(blk) * kBlock;
      const std::size_t count = std::min<std::size_t>(kBlock, static_cast<std::size_t>(events) - first);
      // The loops below accumulate, so both must start at zero for every block.
      std::fill(norm.begin(), norm.end(), 0.0);
      std::fill(dots.begin(), dots.end(), 0.0);
      for (int j = 0; j < p; ++j) {
        double* v = values.data() + static_cast<std::size_t>(j) * kBlock;
        image.Column(j).CopyTo(first, count, v);
        for (std::size_t b = 0; b < count; ++b) norm[b] += v[b] * v[b];
        for (int i = 0; i < k; ++i) {
          const double w = unit[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
          double* d = dots.data() + static_cast<std::size_t>(i) * kBlock;
          for (std::size_t b = 0; b < count; ++b) d[b] += w * v[b];
        }
      }
      double* sums = blockSums.data() + static_cast<std::size_t>(blk) * static_cast<std::size_t>(k);
      std::int32_t* counts = blockCounts.data() + static_cast<std::size_t>(blk) * static_cast<std::size_t>(k);
      for (std::size_t b = 0; b < count; ++b) {
        // An all-zero pixel has no direction and stays unclassified.
        if (norm[b] == 0) continue;
        const double len = std::sqrt(norm[b]);
        int best = -1;
        double bestCos = 0;
        for (int i = 0; i < k; ++i) {
          // The dot with a unit mean over the pixel's length is the cosine of their angle; a class
          // whose mean was zero scores 0.
          const double c = dots[static_cast<std::size_t>(i) * kBlock + b] / len;
          if (c < minCos[static_cast<std::size_t>(i)]) continue;
          // The strict comparison keeps the lower class index on a tie.
          if (best < 0 || c > bestCos) {
            best = i;
            bestCos = c;
          }
        }
        if (best < 0) continue;
        // Each pixel index belongs to exactly one block, so no two workers write the same entry.
        res.classOf[first + b] = best;
        const double a = Angle(bestCos);
        sums[best] += a * a;
        ++counts[best];
      }
    }
  });
  std::vector<double> sums(static_cast<std::size_t>(k), 0.0);
  for (int blk = 0; blk < blocks; ++blk)
    for (int i = 0; i < k; ++i) {
      const std::size_t at = static_cast<std::size_t>(blk) * static_cast<std::size_t>(k) + static_cast<std::size_t>(i);
      sums[static_cast<std::size_t>(i)] += blockSums[at];
      res.counts[static_cast<std::size_t>(i)] += blockCounts[at];
    }
  for (int i = 0; i < k; ++i) {
    const auto n = res.counts[static_cast<std::size_t>(i)];
    const double s = sums[static_cast<std::size_t>(i)];
    // With one member the spread is that pixel's squared angle, and with none it is 0.
    res.testSd[static_cast<std::size_t>(i)] = n > 1 ? std::sqrt(s / (n - 1)) : s;
  }
  return res;
}

// Member lists are built in ascending pixel order and reserved to the exact counts; every class
// gets a child, even an empty one, carrying its test spread as Deviation.
std::vector<std::shared_ptr<TData>> SamResultObjects(const std::shared_ptr<TData>& image,
                                                     const std::vector<std::shared_ptr<TData>>& classes,
                                                     const TSamResult& result, const TDataList& list) {
  std::vector<std::vector<std::int32_t>> members(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) members[i].reserve(static_cast<std::size_t>(result.counts[i]));
  for (std::size_t e = 0; e < result.classOf.size(); ++e)
    if (result.classOf[e] >= 0)
      members[static_cast<std::size_t>(result.classOf[e])].push_back(static_cast<std::int32_t>(e));
  std::vector<std::shared_ptr<TData>> out;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto child = TData::Create(classes[i]->GetShortName(), image);
    Relink(*child, std::move(members[i]), list);
    child->SetShortName(classes[i]->GetShortName());
    child->SetNativeColor(classes[i]->GetNativeColor());
    child->Deviation = result.testSd[i];
    out.push_back(std::move(child));
  }
  return out;
}

std::vector<std::shared_ptr<TData>> SdClassify(const std::shared_ptr<TData>& image,
                                               const std::vector<std::shared_ptr<TData>>& classes,
                                               const TDataList& list) {
  CheckClassChannels(*image, classes);
  std::vector<std::shared_ptr<TData>> out;
  ClassifyByReferences(classes, image, out, list);
  return out;
}

std::shared_ptr<TData> DecomposeOnClasses(const std::shared_ptr<TData>& image,
                                          const std::vector<std::shared_ptr<TData>>& classes, const TDataList& list) {
  CheckClassChannels(*image, classes);
  // Unlike SamClassify, an empty class list is an error here.
  if (classes.empty()) throw std::invalid_argument("no class to decompose on");
  std::vector<double> S;
  std::vector<std::string> names;
  for (const auto& c : classes) {
    // The unit mean spectra are stacked one class after another into S, giving k rows of the
    // image's channel count. The unmixing uses every channel with nonnegative abundances.
    std::vector<double> m = c->Average(0, 0);
    const double len = std::sqrt(Dot(m, m));
    if (len > 0)
      for (double& v : m) v /= len;
    S.insert(S.end(), m.begin(), m.end());
    names.push_back(c->GetShortName());
  }
  auto result = GaussDecomposition(image, S, static_cast<int>(classes.size()),
                                   std::vector<bool>(static_cast<std::size_t>(image->GetCaseSize()), true),
                                   TUnmixMethod::nonneg, list);
  // Names are given only when the decomposition returned an object.
  if (result) NameAfterSpectra(*result, names);
  return result;
}

}  // namespace vortalis
