/*
 * Turns a spillover matrix into compensated event values. The matrix is read from CSV text or from
 * a data set's own $SPILLOVER/SPILL. A TCompensation binds it to one table's channel indices by
 * name, inverts it and refuses it when ill-conditioned. It then multiplies detector columns by the
 * inverse in cache-sized blocks shared across the worker pool. Compensated drives that path over
 * an object's columns and stores the result in a derived "Comp" child. The child carries a copy of
 * the matrix.
 */
#include "core/analysis/compensation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/analysis/event_columns.h"
#include "core/base/binary_stream.h"
#include "core/base/multi_thread.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/base/vector_clones.h"
#include "core/data/transforms_support.h"
#include "core/fcs/fcs_reader.h"

namespace vortalis {
namespace {

// Splits on commas, semicolons or tabs outside double quotes, dropping the quotes; inside quotes a
// doubled quote yields one quote, so `"a ""b"", c",d` gives `a "b", c` and `d`.
std::vector<std::string> SplitCsvLine(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',' || ch == ';' || ch == '\t') {
      fields.push_back(Trim(field));
      field.clear();
    } else {
      field += ch;
    }
  }
  // The last field is pushed after the loop, so an empty line gives one empty field and "a,b,"
  // gives three fields.
  fields.push_back(Trim(field));
  return fields;
}

}  // namespace

TSpillMatrix ParseSpillCsv(std::string_view text, const std::string& where) {
  // A UTF-8 byte-order mark is no part of the first detector's name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Fields are separated by tabs when the text has any (the matrices other
  // analysis programs export), else by commas.
  const bool tabs = text.find('\t') != std::string_view::npos;
  // Parallel to `lines`: the 1-based source line of each kept line, so messages name the real line
  // even though blank lines are skipped.
  std::vector<std::vector<std::string>> lines;
  std::vector<int> lineNumbers;
  std::size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    // Lines end in LF, CR LF or CR alone.
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // Steps over two characters for CR LF and one otherwise; on the last line `end` is the text
    // size, so `pos` passes it and the loop stops.
    pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    ++number;
    if (Trim(line).empty()) continue;
    std::vector<std::string> fields;
    if (tabs) {
      // In tab mode only tabs split, so commas and quotes stay inside a field as written.
      for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(Trim(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from)));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
      }
    } else {
      fields = SplitCsvLine(line);
      for (auto& f : fields) f = Trim(f);
    }
    lines.push_back(std::move(fields));
    lineNumbers.push_back(number);
  }
  // The first row (a line whose first value, or the value after a
  // fluorochrome's name, is a number); the line before it names the
  // detectors, and any lines above that name the matrix.
  const auto isNumber = [](const std::vector<std::string>& f, std::size_t i) {
    return i < f.size() && ParseDouble(f[i]).has_value();
  };
  std::size_t firstRow = 1;
  while (firstRow < lines.size() && !isNumber(lines[firstRow], 0) && !isNumber(lines[firstRow], 1)) ++firstRow;
  if (firstRow >= lines.size())
    throw std::runtime_error(where + ": a header of detector names and at least one row of numbers expected");
  TSpillMatrix m;
  const auto& header = lines[firstRow - 1];
  // A row led by a name: the header may then begin with a corner label.
  const bool named = !isNumber(lines[firstRow], 0);
  // Counts the numbers in the first row; extra leading header fields are corner labels and are
  // dropped. For header "Comp,FL1,FL2" and row "FITC,1,0.1": rowValues 2, first 1, detectors FL1
  // and FL2.
  const std::size_t rowValues = lines[firstRow].size() - (named ? 1 : 0);
  const std::size_t first = header.size() > rowValues ? header.size() - rowValues : 0;
  // Reached when the header is empty or the first row holds a name and no values.
  if (header.size() <= first) throw std::runtime_error(where + ": the header names no detector");
  m.detectors.assign(header.begin() + static_cast<long>(first), header.end());
  for (std::size_t i = 0; i < m.detectors.size(); ++i)
    if (m.detectors[i].empty())
      throw std::runtime_error(where + ", line " + std::to_string(lineNumbers[firstRow - 1]) + ": detector " +
                               std::to_string(i + 1) + " has no name");
  for (std::size_t r = firstRow; r < lines.size(); ++r) {
    const auto& f = lines[r];
    const std::string at = where + ", line " + std::to_string(lineNumbers[r]);
    const std::size_t lead = named ? 1 : 0;
    // Each row needs exactly one value per detector, plus its name when named; std::min keeps the
    // count in the message from wrapping below zero.
    if (f.size() != m.detectors.size() + lead)
      throw std::runtime_error(at + ": " + std::to_string(f.size() - std::min(f.size(), lead)) + " values for " +
                               std::to_string(m.detectors.size()) + " detectors");
    const std::size_t row = r - firstRow;
    // Unnamed rows take the detector name at the same position; rows past the last detector get an
    // empty name.
    m.fluorochromes.push_back(named ? f[0] : (row < m.detectors.size() ? m.detectors[row] : std::string()));
    for (std::size_t c = lead; c < f.size(); ++c) {
      const auto v = ParseDouble(f[c]);
      // Infinities and NaN are refused as well as text.
      if (!v || !std::isfinite(*v)) throw std::runtime_error(at + ": \"" + f[c] + "\" is not a number");
      m.values.push_back(*v);
    }
  }
  return m;
}

TSpillMatrix ReadSpillCsv(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  // The file path doubles as `where`, so parse errors name the file.
  return ParseSpillCsv(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

TSpillMatrix SpillFromDataSet(const TDataSet& ds) {
  TSpillMatrix m;
  const std::size_t n = ds.SpillInds.size();
  // No spill indices, or a row count that differs from them, yields an empty matrix, which callers
  // read as "no matrix".
  if (n == 0 || ds.spillover.size() != n) return m;
  for (std::size_t i = 0; i < n; ++i) {
    m.detectors.push_back(ds.GetParShortName(ds.SpillInds[i]));
    // A ragged row discards the detectors gathered so far and returns an empty matrix too.
    if (ds.spillover[i].size() != n) return {};
    m.values.insert(m.values.end(), ds.spillover[i].begin(), ds.spillover[i].end());
  }
  // The data set's matrix is square, so fluorochromes are named after their detectors.
  m.fluorochromes = m.detectors;
  return m;
}

TSpillMatrix CompensationMatrix(const TData& data, const std::string& matrixFile) {
  // A given file is used even when the data set has its own matrix.
  if (!matrixFile.empty()) return ReadSpillCsv(matrixFile);
  TSpillMatrix m;
  // Without a data set `m` stays empty and the throw below is taken.
  if (data.dataset) m = SpillFromDataSet(*data.dataset);
  if (m.values.empty())
    throw std::runtime_error(data.GetFileName() +
                             " has no spillover matrix ($SPILLOVER, SPILL); give a matrix file");
  return m;
}

// Gauss-Jordan: `a` is reduced to the identity while the same row operations turn `inv` from the
// identity into the inverse; both are row-major, index r * n + c.
std::vector<double> InvertMatrix(std::span<const double> m, std::size_t n) {
  if (m.size() != n * n) throw std::invalid_argument("InvertMatrix: size mismatch");
  std::vector<double> a(m.begin(), m.end());
  std::vector<double> inv(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) inv[i * n + i] = 1;
  double scale = 0;
  // The singularity threshold is relative to the largest entry, so scaling the whole matrix does
  // not change the verdict: with n 4 and largest entry 1, a pivot must exceed 4e-14.
  for (const double v : m) scale = std::max(scale, std::fabs(v));
  for (std::size_t col = 0; col < n; ++col) {
    // Partial pivoting takes the largest magnitude at or below the diagonal, which limits growth
    // of rounding error.
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
    const double p = a[pivot * n + col];
    // Written as a negated comparison so a NaN pivot also throws.
    if (!(std::fabs(p) > scale * static_cast<double>(n) * 1e-14))
      throw std::runtime_error("The spillover matrix is singular (column " + std::to_string(col + 1) +
                               " depends on the others)");
    if (pivot != col)
      for (std::size_t c = 0; c < n; ++c) {
        std::swap(a[pivot * n + c], a[col * n + c]);
        std::swap(inv[pivot * n + c], inv[col * n + c]);
      }
    // Scales the pivot row so the pivot becomes 1 before it clears the other rows.
    for (std::size_t c = 0; c < n; ++c) {
      a[col * n + c] /= p;
      inv[col * n + c] /= p;
    }
    // Clears the column in every other row, above as well as below, so no back substitution is
    // needed; rows already holding zero are skipped.
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double k = a[r * n + col];
      if (k == 0) continue;
      for (std::size_t c = 0; c < n; ++c) {
        a[r * n + c] -= k * a[col * n + c];
        inv[r * n + c] -= k * inv[col * n + c];
      }
    }
  }
  return inv;
}

// Three passes in order: short names, then non-empty long names, then the "short / long" display
// form, each trimmed and compared by SameText. A short-name match anywhere beats a long-name
// match. With short "FL1-A" and long "CD3", both "cd3" and "FL1-A / CD3" find index 0.
int FindChannel(std::span<const std::string> shortNames, std::span<const std::string> longNames,
                std::string_view name) {
  const std::string wanted = Trim(name);
  for (std::size_t i = 0; i < shortNames.size(); ++i)
    if (SameText(Trim(shortNames[i]), wanted)) return static_cast<int>(i);
  for (std::size_t i = 0; i < longNames.size(); ++i)
    if (!longNames[i].empty() && SameText(Trim(longNames[i]), wanted)) return static_cast<int>(i);
  for (std::size_t i = 0; i < shortNames.size() && i < longNames.size(); ++i)
    if (!longNames[i].empty() && SameText(Trim(shortNames[i]) + " / " + Trim(longNames[i]), wanted))
      return static_cast<int>(i);
  return -1;
}

namespace {

// A matrix whose inverse is far larger than the matrix itself (a large
// condition number), or simply huge (a tiny diagonal), turns measured values
// into noise or infinities: refused, with both numbers.
void CheckConditioned(std::span<const double> m, std::size_t rows, std::size_t cols, std::span<const double> inverse) {
  // Both the condition number and the largest inverse entry are held to 1e12.
  constexpr double kMax = 1e12;
  // The 1-norm, the largest absolute column sum, of an r x c row-major matrix.
  const auto norm1 = [](std::span<const double> a, std::size_t r, std::size_t c) {
    double most = 0;
    for (std::size_t j = 0; j < c; ++j) {
      double sum = 0;
      for (std::size_t i = 0; i < r; ++i) sum += std::fabs(a[i * c + j]);
      most = std::max(most, sum);
    }
    return most;
  };
  double largest = 0;
  for (const double v : inverse) largest = std::max(largest, std::fabs(v));
  // The inverse is laid out detectors x fluorochromes, the transpose of the matrix's shape, hence
  // cols and rows swapped.
  const double inverseNorm = norm1(inverse, cols, rows);
  const double condition = norm1(m, rows, cols) * inverseNorm;
  // Negated so NaN and infinities fail too. This catches what InvertMatrix lets through: diag(1,
  // 1e-13) passes its pivot test (threshold 2e-14), but its inverse holds 1e13 and is refused
  // here.
  if (!(condition <= kMax) || !(largest <= kMax))
    throw std::runtime_error("The spillover matrix is ill-conditioned (condition number " + FormatShortest(condition) +
                             ", inverse values up to " + FormatShortest(largest) +
                             "): compensated values would be noise or infinite");
}

}  // namespace

// Steps in order: shape checks, detector-to-channel binding, inverse, then the conditioning check.
// Every check runs before the object is usable.
TCompensation::TCompensation(const TSpillMatrix& m, std::span<const std::string> channelNames, bool square,
                             std::span<const std::string> longNames)
    : fMatrix(m) {
  const std::size_t rows = m.Rows(), cols = m.Columns();
  if (rows == 0 || cols == 0) throw std::runtime_error("The spillover matrix is empty");
  if (m.values.size() != rows * cols)
    throw std::runtime_error("The spillover matrix has " + std::to_string(m.values.size()) + " values for " +
                             std::to_string(rows) + " x " + std::to_string(cols));
  // A pre-inverted matrix is used as it stands, so it must be square like the square inverse it
  // replaces.
  if ((square || m.invertedAlready) && rows != cols)
    throw std::runtime_error("The spillover matrix is not square: " + std::to_string(rows) + " fluorochromes, " +
                             std::to_string(cols) + " detectors");
  // With more fluorochromes than detectors, S S^T has rank at most the detector count and cannot
  // be inverted.
  if (rows > cols)
    throw std::runtime_error("The spillover matrix has more fluorochromes (" + std::to_string(rows) +
                             ") than detectors (" + std::to_string(cols) + ")");
  // Detectors are named by the channels' short ($PnN) or long ($PnS) names.
  std::string missing;
  // Missing detectors are collected so one message names all of them, while a channel named twice
  // throws at once. fDetectorChannels[i] is the channel of matrix column i.
  for (const auto& d : m.detectors) {
    const int c = FindChannel(channelNames, longNames, d);
    if (c < 0) {
      missing += (missing.empty() ? "\"" : ", \"") + d + "\"";
      continue;
    }
    if (std::find(fDetectorChannels.begin(), fDetectorChannels.end(), c) != fDetectorChannels.end())
      throw std::runtime_error("The spillover matrix names channel \"" + d + "\" twice");
    fDetectorChannels.push_back(c);
  }
  if (!missing.empty())
    throw std::runtime_error("The spillover matrix names detectors the data lack: " + missing);
  // A pre-inverted matrix skips both inversion and the conditioning check below.
  if (m.invertedAlready) {
    fInverse = m.values;
  } else if (rows == cols) {
    fInverse = InvertMatrix(m.values, rows);
  } else {
    // Least squares: S^T (S S^T)^-1, detectors x fluorochromes.
    std::vector<double> sst(rows * rows, 0.0);
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t k = 0; k < cols; ++k) sst[i * rows + j] += m.values[i * cols + k] * m.values[j * cols + k];
    const auto inv = InvertMatrix(sst, rows);
    fInverse.assign(cols * rows, 0.0);
    // fInverse[d][f] = sum over k of S[k][d] * inv[k][f], which is S^T (S S^T)^-1. It is laid out
    // detectors x fluorochromes, like the square case, so CompensateBlock indexes both alike.
    for (std::size_t d = 0; d < cols; ++d)
      for (std::size_t f = 0; f < rows; ++f)
        for (std::size_t k = 0; k < rows; ++k) fInverse[d * rows + f] += m.values[k * cols + d] * inv[k * rows + f];
  }
  if (!m.invertedAlready) CheckConditioned(m.values, rows, cols, fInverse);
}

// Linear search with both sides trimmed; the first equal name wins.
int TCompensation::Fluorochrome(std::string_view name) const {
  for (std::size_t i = 0; i < fMatrix.fluorochromes.size(); ++i)
    if (SameText(Trim(fMatrix.fluorochromes[i]), Trim(name))) return static_cast<int>(i);
  return -1;
}

namespace {

// Blocks of events small enough to stay in the first-level cache across the
// detectors x fluorochromes passes.
constexpr std::size_t kBlock = 128;

// Events start..start+n: out[f][e] = sum over d of in[d][e] * inverse[d][f].
// Built twice, for processors with AVX2 and FMA and for the others.
VORTALIS_VECTOR_CLONES
void CompensateBlock(const double* const* in, double* const* out, const double* inverse, std::size_t nd, std::size_t nf,
                     std::size_t start, std::size_t n) {
  // `n` is at most kBlock, guaranteed by ApplyBlocks, so `acc` fits. The first detector
  // initialises it instead of a zero fill, which needs at least one detector; the constructor
  // refuses empty matrices. Zero coefficients are skipped, and `acc` is copied out once per
  // fluorochrome.
  double acc[kBlock];
  for (std::size_t f = 0; f < nf; ++f) {
    const double k0 = inverse[f];
    const double* __restrict i0 = in[0] + start;
    for (std::size_t e = 0; e < n; ++e) acc[e] = i0[e] * k0;
    for (std::size_t d = 1; d < nd; ++d) {
      const double k = inverse[d * nf + f];
      if (k == 0) continue;
      const double* __restrict id = in[d] + start;
      for (std::size_t e = 0; e < n; ++e) acc[e] += id[e] * k;
    }
    std::copy(acc, acc + n, out[f] + start);
  }
}

}  // namespace

void TCompensation::ApplyBlocks(const double* const* in, double* const* out, std::size_t events, std::size_t first,
                               std::size_t last) const {
  for (std::size_t blk = first; blk < last; ++blk) {
    // The last block is shorter: for 300 events there are 3 blocks, and block 2 starts at 256 with
    // 44 events.
    const std::size_t start = blk * kBlock;
    CompensateBlock(in, out, fInverse.data(), fMatrix.Columns(), fMatrix.Rows(), start,
                    std::min(kBlock, events - start));
  }
}

void TCompensation::Apply(std::span<const double* const> in, std::span<double* const> out, std::size_t events) const {
  if (in.size() != fMatrix.Columns() || out.size() != fMatrix.Rows())
    throw std::invalid_argument("TCompensation::Apply: column count");
  constexpr int kChunkBlocks = 512;  // blocks per chunk of the worker pool
  // Rounds up so a partial last block is included; 0 events give 0 blocks and no work.
  const std::size_t blocks = (events + kBlock - 1) / kBlock;
  // Chunks of 512 blocks (65536 events) go to the pool; each call covers its own blocks, so
  // threads write disjoint event ranges of `out`.
  ParallelRanges(static_cast<int>(blocks), kChunkBlocks, [&](int first, int last) {
    ApplyBlocks(in.data(), out.data(), events, static_cast<std::size_t>(first), static_cast<std::size_t>(last));
  });
}

void TCompensation::ApplyOnThisThread(std::span<const double* const> in, std::span<double* const> out,
                                      std::size_t events) const {
  if (in.size() != fMatrix.Columns() || out.size() != fMatrix.Rows())
    throw std::invalid_argument("TCompensation::ApplyOnThisThread: column count");
  ApplyBlocks(in.data(), out.data(), events, 0, (events + kBlock - 1) / kBlock);
}

std::vector<std::string> ChannelShortNames(const TData& data) {
  std::vector<std::string> names;
  // pname is the short name FindChannel matches first.
  for (int p = 0; p < data.GetCaseSize(); ++p) names.push_back(data.Desc(p).pname);
  return names;
}

std::shared_ptr<TData> Compensated(const std::shared_ptr<TData>& source, const TSpillMatrix& m, const TDataList& list) {
  if (!source) return nullptr;
  TEventColumns c = LinearColumns(*source);
  // `square` is true, so only square matrices compensate here; that is what lets fluorochrome f
  // reuse detector f's channel.
  const TCompensation comp(m, c.shortNames, true, c.longNames);
  const auto& det = comp.DetectorChannels();
  // Results go to separate buffers, so every input column stays intact until Apply has read all of
  // them.
  std::vector<std::vector<double>> result(det.size(), std::vector<double>(c.events));
  std::vector<const double*> in;
  std::vector<double*> out;
  for (const int d : det) in.push_back(c.columns[static_cast<std::size_t>(d)].data());
  for (auto& r : result) out.push_back(r.data());
  comp.Apply(in, out, c.events);
  // Fluorochrome f is written to the channel of detector f, so channels keep
  // their names.
  for (std::size_t f = 0; f < det.size(); ++f) c.columns[static_cast<std::size_t>(det[f])] = std::move(result[f]);

  auto child = transform_detail::DerivedChild(source, "Comp", list);
  StoreColumns(*child, c);
  child->compensation = std::make_shared<const TSpillMatrix>(m);
  // The stored values replace the source's columns, and the log flags of every parameter and the
  // object are cleared.
  for (int p = 0; p < child->GetCaseSize(); ++p) child->Desc(p).log = false;
  child->SetLogScale(false);
  return child;
}

TSpillMatrix OwnSpillMatrix(const TData& data) {
  // The matrix comes from the root (Grandpa) object's data set, so gated descendants find their
  // file's matrix; no root or data set gives an empty matrix.
  const auto root = data.Grandpa();
  return root && root->dataset ? SpillFromDataSet(*root->dataset) : TSpillMatrix{};
}

}  // namespace vortalis
