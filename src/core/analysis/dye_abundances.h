#pragma once
// "Decomposition": a data object's events unmixed on reference spectra into
// a new object whose channels are the abundances of the dyes; and the
// classification of events by reference populations.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/spectral_unmix.h"
#include "core/data/data.h"
#include "core/data/data_list.h"

namespace vortalis {

class TDBSpec;

// The spectra a decomposition uses: their rows restricted to the ticked
// channels (k x m, row-major) and their names.
struct TSpectraChoice {
  std::vector<double> S;
  int k = 0, m = 0;
  std::vector<std::string> names;
};

// The ticked spectra of `db` on the ticked channels, in list and channel
// order. Throws std::runtime_error with the message the user sees: no channel
// ticked, no spectrum ticked, or a spectrum too short for the last ticked
// channel.
TSpectraChoice ChooseSpectra(const TDBSpec& db, const std::vector<bool>& checkedSpectra,
                             const std::vector<bool>& checkedPars);

// Named spectra from a file: with channel names (a CSV table) or, when
// `channels` is empty, indexed by the data object's channel numbers (the
// database).
struct TSpectraTable {
  std::vector<std::string> channels;
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
};

// A header "name,<channel>,<channel>,..." and one line "<name>,<value>,..."
// per spectrum. Throws std::runtime_error naming `where` and the line for a
// line of another length than the header, a value that is not a number or a
// table without spectra.
TSpectraTable ParseSpectraCsv(std::string_view text, const std::string& where);
TSpectraTable SpectraFromDatabase(const TDBSpec& db);

// The spectra on the data object's channels named in `channels` (every
// channel of the table, or of the object for a database, when empty), with
// `checked` flagging them among the object's channels. Throws
// std::runtime_error for a channel the object or the table lacks, a channel
// named twice, or spectra of different lengths.
TSpectraChoice SpectraOnChannels(const TData& data, const TSpectraTable& table, std::vector<std::string> channels,
                                 std::vector<bool>& checked);

// The result object "<source>SD" (named by `list`), a child of `source` with
// one event per source event and k channels "Par 1" ... "Par k". S is k x m
// over the channels flagged in `checked` (one flag per source channel, m of
// them set); with a wrong number of flags or k = 0 the values stay 0. A
// singular system or fewer channels than spectra throws
// std::invalid_argument. Nothing when `progress` cancels. The caller lists the
// result.
std::shared_ptr<TData> GaussDecomposition(const std::shared_ptr<TData>& source, const std::vector<double>& S, int k,
                                          const std::vector<bool>& checked, TUnmixMethod method,
                                          const TDataList& list, const TUnmixProgress& progress = {});

// Names the result's channels after the spectra (short names, as given).
void NameAfterSpectra(TData& result, const std::vector<std::string>& names);

// Classification by references: each reference's mean over all its channels,
// scaled to unit length, is a component; every event of `target` is
// decomposed non-negatively on them and goes to the component with the
// largest coefficient (the first on ties, the first when all are 0). `out` is
// cleared and gets one child of `target` per reference, named and coloured
// like it, holding the events given to it in event order. The caller lists
// them.
void ClassifyByReferences(const std::vector<std::shared_ptr<TData>>& references, const std::shared_ptr<TData>& target,
                          std::vector<std::shared_ptr<TData>>& out, const TDataList& list);

}  // namespace vortalis
