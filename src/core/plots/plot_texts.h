#pragma once
// The texts the plot window shows: gate annotations and histogram titles.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/geometry.h"
#include "core/data/axis_conversion.h"

namespace vortalis {

class TData;

// Mean of the points at the listed indices (indices outside the points are
// skipped; (0, 0) when none is left), in data values: each coordinate taken
// back through its axis's view.
TDoublePoint MeanAt(std::span<const double> xs, std::span<const double> ys, std::span<const std::int32_t> indices,
                    const TGateAxis& xaxis = {}, const TGateAxis& yaxis = {});
// "name\rEvents : N", and with events in both child and parent
// " ( pp.p% )\rX = x.x, Y = y.y" ("\r" a lone carriage return).
std::string GateAnnotationText(std::string_view name, int events, int parentEvents, double meanX, double meanY);
// "CV=" and 100 x cv with one decimal.
std::string HistogramTitle(double cv);
// The histogram view's line about its markers: the CV of the first
// histogram between them, where they stand (in axis values), and the count
// and mean of the events between them, e.g.
// "CV=12.3 between 100 and 250: 1234 events, mean 170".
std::string HistogramMarkerText(double cv, double a, double b, double count, double mean);
// A plot window's title: a root's caption (its file); for a gated child the
// root's caption and the chain of subset names down to the child, since the
// child has no file of its own.
std::string PlotWindowTitle(const TData& data);
// A series title after the markers moved: the part before "CV" kept and
// "CV=" + value appended; the bare value when the title has no "CV".
std::string RetitleWithCV(std::string_view title, double cv);

}  // namespace vortalis
