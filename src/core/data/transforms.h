#pragma once
// Channel transforms and data operations of the Tools menu.
//
// Operations that build a new object return it without listing it: the
// caller adds it to the data list and announces it. Derived objects are
// children of their source with an identity link (event e of the child is
// event e of the source), so they share the source's event colours; they do
// not paint a colour of their own over them (disablecolor). "Transpose",
// "Find Signal" and "Join" make new roots.
//
// In-place operations change the object, re-evaluate its gated children on
// the new values and announce the change; they return false (after a message
// where the user must hear why) when nothing changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/data/data_list.h"

namespace vortalis {

// --- new objects ---------------------------------------------------------------

// "Convert To Log Scale": 256 * log10((v - m) * 9999 / (M - m) + 1) over the
// whole table's range [m, M]; the result's log-scale flag is set. Nothing
// (after a message) for a table whose values are all equal or that is empty.
std::shared_ptr<TData> Logarithm(const std::shared_ptr<TData>& source, const TDataList& list);

// "Centered Logratio Transform" of the chosen channels of every event; the
// other channels keep their values. Nothing for an empty list.
std::shared_ptr<TData> Logratio(const std::shared_ptr<TData>& source, const std::vector<int>& channels,
                                const TDataList& list);

// One row in hyperspherical coordinates, in place: (r, phi1, ..., phi n-1).
// Rows of fewer than 2 values and rows of radius 0 stay unchanged.
void HypersphericalRow(double* row, int n);

// "Convert to Hyperspherical Coordinates": channels "R", "Phi1", ...
std::shared_ptr<TData> Spherical(const std::shared_ptr<TData>& source, const TDataList& list);

// "Transpose": a root whose events are the source's channels and whose
// channels are the source's events.
std::shared_ptr<TData> Transpose(const std::shared_ptr<TData>& source, const TDataList& list);

// The trigger value (largest value) of every event.
std::vector<double> Triggers(const TData& source);

// "Find Signal": every run of events whose trigger stays >= threshold,
// started by an event whose predecessor was below it, becomes one event
// holding the sum of the run's rows. A trace "TestSignal.csv" is rewritten in
// the per-user folder.
std::shared_ptr<TData> Findsignal(const std::shared_ptr<TData>& source, double threshold, const TDataList& list);
// Where Findsignal writes its trace.
std::string SignalTraceFile();

// "Join": one root holding every source's events in list order. With
// `linkToParent` its name is the source names joined by "+" and every source
// that is a root becomes its child, linked to its rows; otherwise the name is
// "NewName". Sources whose channel names are those of the first source in
// another order are copied by name, so a channel never lands under another
// channel's name. Nothing for fewer than two sources.
std::shared_ptr<TData> Join(const std::vector<std::shared_ptr<TData>>& sources, bool linkToParent);

// "Delete channels": the channel-subset child of the source without the
// ticked channels (a gtSubChannel gate). Nothing when none or every channel
// is ticked.
std::shared_ptr<TData> DeleteChannels(const std::shared_ptr<TData>& source, const std::vector<int>& ticked,
                                      const TDataList& list);

// A child holding events start..stop of the source (clamped to its events);
// nothing for an empty range.
std::shared_ptr<TData> CutPart(const std::shared_ptr<TData>& source, int start, int stop, const TDataList& list);

// --- in place --------------------------------------------------------------------

// "Scale 0..1023": (v - m) * 1023 / (M - m) over the whole table's range.
bool Scale1023(TData& data, const TDataList& list);

// "Discriminate": keeps the events whose largest value is >= level. Only for
// a root without children and without picture (their links and pixels would
// point at wrong rows otherwise).
bool Discriminate(TData& data, double level, const TDataList& list);

// "Cut Noise": events whose largest value is >= level get max(v - level, 0).
bool CutNoise(TData& data, double level, const TDataList& list);

// "Add noise": normally distributed noise (Box-Muller) with a standard
// deviation of the table's largest value / 50, from a generator seeded with
// `seed`.
bool AddNoise(TData& data, std::uint64_t seed, const TDataList& list);

// "Swap Channels order": every row reversed (the channel names stay).
bool SwapChannels(TData& data, const TDataList& list);

// "/BoxcarWidth" and "*BoxcarWidth": every channel but "BW" times a / w (or
// w / a), a being the mean and w the event's value of "BW". Nothing without
// a "BW" channel or with a mean of 0.
bool BoxCarDiv(TData& data, const TDataList& list);
bool BoxCarMul(TData& data, const TDataList& list);

// Rebuilds every row from the channels named `names` (0 for a name no
// channel has); the object then has names.size() channels named so. Nothing
// when the names are already the channels in order. Gated children are not
// re-evaluated (their gates refer to the old channel positions).
bool RearrangePar(TData& data, const std::vector<std::string>& names);

}  // namespace vortalis
