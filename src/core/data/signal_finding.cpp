/*
 * Sums runs of events whose trigger value reaches a threshold into single events of a new object,
 * one event per run. Findsignal collects the trigger values through Triggers, finds each run that
 * starts after an event below the threshold, and adds up each run's rows channel by channel. While
 * it works, an optional TSignalTrace writes every run's rows and their sum as text to
 * "TestSignal.csv" in the user folder, through a TAtomicFile, in chunks of 64 KiB. Any write
 * failure is reported once and turns the trace off, so the rest of the search only stops building
 * trace text.
 */
#include "core/data/transforms.h"

#include <charconv>
#include <cmath>

#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/data/transforms_support.h"
#include "core/shell/settings.h"
#include "core/shell/syslog.h"

namespace vortalis {

using namespace transform_detail;

namespace {

void AppendNumber(std::string& out, double v) {
  char buf[64];
  // Without a format, std::to_chars writes the shortest text that reads back as the same double,
  // which fits easily in 64 characters.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Values are separated by commas, with none before the first or after the last.
void AppendRow(std::string& out, std::span<const double> row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out += ',';
    AppendNumber(out, row[i]);
  }
}

// "TestSignal.csv", written through a buffer of text that goes out in
// chunks. A trace that cannot be written is logged and dropped: the result
// of "Find Signal" stands without it.
class TSignalTrace {
 public:
  TSignalTrace() {
    try {
      fFile = std::make_unique<TAtomicFile>(SignalTraceFile());
    } catch (const std::exception& error) {
      // A file that cannot be opened leaves the trace inactive; Findsignal goes on without it.
      Fail(error);
    }
  }
  bool Active() const { return fFile != nullptr; }
  std::string& Text() { return fText; }
  // Writes the text out once it is long enough (or always with `force`).
  void Flush(bool force = false) {
    // Without a file nothing is written and the text is kept as it is; below kChunk the text keeps
    // growing.
    if (!fFile || (!force && fText.size() < kChunk)) return;
    try {
      fFile->Write(fText);
    } catch (const std::exception& error) {
      Fail(error);
    }
    // The text is dropped even after a failed write, so it is not retried.
    fText.clear();
  }
  void Commit() {
    // The remaining text goes out before the atomic file is committed.
    Flush(true);
    try {
      if (fFile) fFile->Commit();
    } catch (const std::exception& error) {
      Fail(error);
    }
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;
  void Fail(const std::exception& error) {
    ShowError("cannot write " + SignalTraceFile() + ": " + error.what());
    // Dropping the file makes Active false, which stops Findsignal from adding more trace text.
    fFile.reset();
  }
  std::unique_ptr<TAtomicFile> fFile;
  std::string fText;
};

}  // namespace

std::vector<double> Triggers(const TData& source) {
  std::vector<double> t(static_cast<std::size_t>(source.Getevents()));
  for (int e = 0; e < source.Getevents(); ++e) t[static_cast<std::size_t>(e)] = source.Trigger(e);
  return t;
}

std::string SignalTraceFile() { return ProgramPaths().userFolder + "/TestSignal.csv"; }

std::shared_ptr<TData> Findsignal(const std::shared_ptr<TData>& source, double threshold, const TDataList& list) {
  if (!source) return nullptr;
  const int events = source->Getevents(), cases = source->GetCaseSize();
  const auto trigger = Triggers(*source);
  // Runs [first, last] of events at or above the threshold that follow an
  // event below it; event 0 only serves as the first predecessor.
  std::vector<std::pair<int, int>> runs;
  // Starting at 1 gives every candidate a predecessor. Triggers 5,1,7,8,2,9 with threshold 6 give
  // runs [2,3] and [5,5]; event 0 cannot start a run.
  for (int e = 1; e < events; ++e) {
    if (!(trigger[static_cast<std::size_t>(e)] >= threshold && trigger[static_cast<std::size_t>(e - 1)] < threshold))
      continue;
    int last = e;
    while (last + 1 < events && trigger[static_cast<std::size_t>(last + 1)] >= threshold) ++last;
    runs.emplace_back(e, last);
    // Jumping to the run's last event lets ++e land on the event after it, which is below the
    // threshold.
    e = last;
  }

  const int count = static_cast<int>(runs.size());
  auto result = TData::Create("", count, cases);
  NameLike(*result, *source, list.CreateName(*source, "Trp"));
  result->Eventnames.assign(static_cast<std::size_t>(count), std::string());

  TSignalTrace trace;
  if (trace.Active()) {
    trace.Text() = "Raw events = " + std::to_string(events) + "\nEvents = " + std::to_string(count) + "\nThreshold = " +
                   (std::isfinite(threshold) ? std::to_string(RoundHalfEven(threshold)) : FormatShortest(threshold)) +
                   "\n";
  }
  std::vector<double> row(static_cast<std::size_t>(cases)), sum(static_cast<std::size_t>(cases));
  for (int s = 0; s < count; ++s) {
    const auto [first, last] = runs[static_cast<std::size_t>(s)];
    std::fill(sum.begin(), sum.end(), 0.0);
    for (int e = first; e <= last; ++e) {
      source->CopyRow(e, row);
      for (int p = 0; p < cases; ++p) sum[static_cast<std::size_t>(p)] += row[static_cast<std::size_t>(p)];
      if (!trace.Active()) continue;
      std::string& text = trace.Text();
      // A run [2,3] is traced as "(2)" plus event 2's row, then "\n +" plus event 3's row, then "
      // = " and the sum.
      if (e == first) {
        text += '(';
        text += std::to_string(e);
        text += ')';
      } else {
        text += "\n +";
      }
      AppendRow(text, row);
      // Flushing after each row keeps the buffer near one chunk however long the run is.
      trace.Flush();
    }
    for (int p = 0; p < cases; ++p) result->Set(s, p, sum[static_cast<std::size_t>(p)]);
    if (!trace.Active()) continue;
    trace.Text() += " = ";
    AppendRow(trace.Text(), sum);
    trace.Text() += '\n';
  }
  // The trace is committed even when there are no runs, leaving just its header lines.
  trace.Commit();
  if (count == 0) {
    ShowMessage("There is no signal at or above the threshold " + FormatShortest(threshold) + " in \"" +
                source->GetFullName() + "\".");
    // The empty result object that was built is discarded.
    return nullptr;
  }
  return result;
}

}  // namespace vortalis
