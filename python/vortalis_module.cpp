// vortalis._core: the core libraries for Python. Samples, protocols and
// Gating-ML files are the core's own objects; this file only turns Python
// arguments into core calls and core results into numpy arrays. The GIL is
// let go while the core works, and what the core says through its message
// hook during a call comes back as Python warnings of that call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/analysis/compensation.h"
#include "core/analysis/event_columns.h"
#include "core/analysis/gatingml.h"
#include "core/analysis/statistics.h"
#include "core/base/file_input.h"
#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/data/protocol.h"
#include "core/data/stored_events.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/batch_messages.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"
#include "core/io/statistics_table.h"

namespace py = pybind11;

namespace vortalis::python {
namespace {

// --- messages -------------------------------------------------------------------

// The messages of the call running on this thread; null outside a call, when
// they go to standard error as from the command line.
thread_local std::vector<std::string>* tMessages = nullptr;

// Installed once at import: a core message goes into the vector of the call running on its thread
// when one is collecting, and to standard error otherwise, for example from code run outside
// CoreCall or Collected.
void InstallMessageHook() {
  SetMessageHook([](const std::string& text) {
    if (tMessages)
      tMessages->push_back(text);
    else
      std::fprintf(stderr, "%s\n", text.c_str());
  });
}

// Set by the module init below. Warn reads it, so it has to exist before any call can warn.
PyObject* gWarning = nullptr;  // vortalis.VortalisWarning

// Stack level 2 points each warning at the Python line that called into the module. When a
// warnings filter turns a warning into an error, PyErr_WarnEx returns a negative value. The
// pending Python error is then thrown, and the remaining messages are not warned.
void Warn(const std::vector<std::string>& messages) {
  for (const auto& m : messages)
    if (PyErr_WarnEx(gWarning, m.c_str(), 2) < 0) throw py::error_already_set();
}

// Runs `work` without the GIL, its messages collected into `messages`; an
// exception of `work` is thrown again once the GIL is back.
template <typename Work>
auto Collected(std::vector<std::string>& messages, Work&& work) {
  // The collector of an enclosing call is saved and restored below. A nested Collected therefore
  // gathers only its own messages into its own vector.
  std::vector<std::string>* outer = std::exchange(tMessages, &messages);
  // Kept in an optional so the result type needs no default constructor. It stays empty when
  // `work` throws.
  std::optional<decltype(work())> result;
  std::exception_ptr failure;
  {
    // The GIL is released only for this block, so `work` must not touch Python objects. The block
    // ends before the rethrow, so the exception leaves with the GIL held again.
    py::gil_scoped_release release;
    try {
      result.emplace(work());
    } catch (...) {
      // Any exception is stored here and carried past the GIL's return instead of unwinding
      // through the release guard.
      failure = std::current_exception();
    }
  }
  // The collector is restored before the rethrow. A failing call therefore never leaves the thread
  // pointing at its local vector.
  tMessages = outer;
  if (failure) std::rethrow_exception(failure);
  // Reached only when `work` returned, so the optional is set.
  return std::move(*result);
}

// Collected, and the messages as warnings (also when `work` throws: the
// exception then follows them).
template <typename Work>
auto CoreCall(Work&& work) {
  // The messages live here rather than inside the try block, so the catch-all below can still warn
  // them.
  std::vector<std::string> messages;
  try {
    auto result = Collected(messages, std::forward<Work>(work));
    Warn(messages);
    return result;
  } catch (const py::error_already_set&) {
    throw;
  } catch (...) {
    // A core failure first warns what the core said, then rethrows. If a warning itself becomes an
    // error, that Python error replaces the core exception.
    Warn(messages);
    throw;
  }
}

// The core's worker pool serves one caller at a time: a call from another
// Python thread while it is busy does its work on its own thread.
std::mutex gPool;

// --- samples --------------------------------------------------------------------

struct TSample {
  // Shared with every Sample made from it. Compensate gives its result a new object.
  std::shared_ptr<TData> data;
  std::string file;  // as the caller named it
  // The data set index that was given to TryOpen. Compensate carries it, together with `file`,
  // into the compensated sample.
  int dataSet = 0;
};

// A negative index is rejected before any file is touched. A missing sample, or one with no
// events, is raised as EReadError, which the module registers as FileError.
TSample Open(const std::string& file, int dataSet) {
  if (dataSet < 0) throw py::value_error("dataset is a number from 0");
  auto data = CoreCall([&] { return TryOpen(file, dataSet); });
  if (!data || data->Getevents() == 0) throw EReadError(NoEventsMessage(file));
  return {std::move(data), file, dataSet};
}

// An events x channels array of doubles, filled column by column.
py::array_t<double> ColumnMajor(std::size_t events, std::size_t channels) {
  // Builds a column-major layout. For 3 events and 2 channels the strides are (8, 24), so channel
  // p starts at p*3 doubles. The max keeps the channel stride nonzero when there are no events.
  return py::array_t<double>({events, channels}, {sizeof(double), sizeof(double) * std::max<std::size_t>(events, 1)});
}

// The table itself when its columns lie one after the other in one block (a
// read-only view that keeps the sample alive), else a copy.
py::array DisplayValues(const py::object& self) {
  // Takes the Python object and not the struct, so that a view can name it as its base.
  const TSample& s = self.cast<const TSample&>();
  const TData& d = *s.data;
  const auto n = static_cast<std::size_t>(d.Getevents()), m = static_cast<std::size_t>(d.GetCaseSize());
  // The table counts as one block when column p starts exactly p*n doubles after column 0. With n
  // = 1000, column 2 must start at first + 2000. An empty table always takes the copy path.
  bool block = n > 0 && m > 0;
  const double* first = block ? d.Column(0).Contiguous() : nullptr;
  for (std::size_t p = 0; block && p < m; ++p)
    block = first && d.Column(static_cast<int>(p)).Contiguous() == first + p * n;
  if (block) {
    // With `self` as base, the view keeps the Sample, and through it the shared data, alive for as
    // long as the array lives. Making it read-only stops Python from writing into the core's
    // table.
    py::array view(py::dtype::of<double>(), {n, m}, {sizeof(double), sizeof(double) * n}, first, self);
    view.attr("setflags")(py::arg("write") = false);
    return view;
  }
  auto out = ColumnMajor(n, m);
  double* to = out.mutable_data();
  for (std::size_t p = 0; p < m; ++p) d.Column(static_cast<int>(p)).CopyTo({to + p * n, n});
  return out;
}

py::array StoredValues(const TSample& s) {
  const TData& d = *s.data;
  // An empty `why` together with no events means the sample has no stored values. That case is
  // reported below as a value error. A nonempty `why` is a read failure and becomes FileError.
  auto stored = CoreCall([&d]() -> std::optional<TStoredEvents> {
    std::string why;
    auto events = ReadStoredEvents(d, why);
    if (!events && !why.empty()) throw EReadError(why);
    return events;
  });
  if (!stored)
    throw py::value_error(d.GetFullName() +
                          " has no stored values: they were computed (\"display\" and \"linear\" "
                          "give them)");
  const auto n = static_cast<std::size_t>(d.Getevents()), m = static_cast<std::size_t>(d.GetCaseSize());
  auto out = ColumnMajor(n, m);
  double* to = out.mutable_data();
  {
    // Only raw pointers are touched in this block, so the GIL can be released while the columns
    // are filled.
    py::gil_scoped_release release;
    for (std::size_t p = 0; p < m; ++p) {
      double* column = to + p * n;
      // A channel index of 0 or more selects that column of the stored data set, converted element
      // by element to double. A negative index means there is no stored counterpart, and the
      // display column is copied instead.
      if (const int j = stored->channels[p]; j >= 0) {
        const auto singles = stored->dataset->data.Column(static_cast<std::size_t>(j));
        for (std::size_t e = 0; e < n; ++e) column[e] = singles[e];
      } else {
        d.Column(static_cast<int>(p)).CopyTo({column, n});
      }
    }
  }
  return out;
}

py::array LinearValues(const TSample& s) {
  const TEventColumns columns = CoreCall([&s] { return LinearColumns(*s.data); });
  // The shape comes from the result of LinearColumns and not from the sample's own counts.
  const std::size_t n = columns.events, m = columns.columns.size();
  auto out = ColumnMajor(n, m);
  double* to = out.mutable_data();
  for (std::size_t p = 0; p < m; ++p) std::copy_n(columns.columns[p].data(), n, to + p * n);
  return out;
}

// Only "display" receives the Python object, because only DisplayValues can return a view with it
// as base.
py::array Values(const py::object& self, const std::string& kind) {
  if (kind == "display") return DisplayValues(self);
  if (kind == "stored") return StoredValues(self.cast<const TSample&>());
  if (kind == "linear") return LinearValues(self.cast<const TSample&>());
  throw py::value_error("kind is \"linear\", \"stored\" or \"display\", not \"" + kind + "\"");
}

// Returns None both when the sample has no data set and when the matrix read from it is empty.
// pandas is imported only at this point.
py::object Spillover(const TSample& s) {
  if (!s.data->dataset) return py::none();
  const TSpillMatrix m = SpillFromDataSet(*s.data->dataset);
  if (m.values.empty()) return py::none();
  // A C-ordered Rows x Columns array. The matrix values are copied into it in their stored order.
  py::array_t<double> values({m.Rows(), m.Columns()});
  std::copy(m.values.begin(), m.values.end(), values.mutable_data());
  return py::module_::import("pandas").attr("DataFrame")(values, py::arg("index") = m.fluorochromes,
                                                         py::arg("columns") = m.detectors);
}

// --- gating ---------------------------------------------------------------------

struct TProtocolFile {
  // Kept so that pickling can send the file's path instead of its contents.
  std::string path;
  TProtocol protocol;
};

struct TGatingMLFile {
  std::string path;
  TGatingML doc;
};

// Uses Collected rather than CoreCall, because on failure the collected messages become the
// exception's text instead of warnings.
TProtocolFile ReadProtocol(const std::string& path) {
  std::vector<std::string> messages;
  auto protocol = Collected(messages, [&path] { return ReadProtocolFile(path); });
  if (!protocol) {  // the core said why
    std::string text;
    // The core's messages are joined with newlines, one per line.
    for (const auto& m : messages) text += (text.empty() ? "" : "\n") + m;
    throw EReadError(text.empty() ? "Error reading file " + path + ": not a protocol file" : text);
  }
  // A damage note is appended after the core's own messages and warned with them.
  if (!protocol->damage.empty()) messages.push_back(ProtocolDamageMessage(path, *protocol));
  Warn(messages);
  return {path, std::move(*protocol)};
}

TGatingMLFile ReadGatingMLFile(const std::string& path) {
  TGatingML doc = CoreCall([&path] {
    try {
      // An EReadError passes through unchanged. Any other runtime_error from reading becomes
      // EReadError, which Python sees as FileError.
      return ReadGatingML(path);
    } catch (const EReadError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw EReadError(e.what());  // not well-formed, not Gating-ML: the file is at fault
    }
  });
  // These warnings of the document follow the core messages that CoreCall has already warned.
  Warn(doc.warnings);
  return {path, std::move(doc)};
}

using TGating = std::variant<const TProtocolFile*, const TGatingMLFile*>;

// Returns a pointer into the C++ object held by `gating`. The caller's reference keeps that object
// alive for the whole call.
TGating GatingOf(const py::object& gating) {
  if (py::isinstance<TProtocolFile>(gating)) return &gating.cast<const TProtocolFile&>();
  if (py::isinstance<TGatingMLFile>(gating)) return &gating.cast<const TGatingMLFile&>();
  throw py::type_error("gating is a vortalis.Protocol or a vortalis.GatingML");
}

// The gated populations below the sample, made in `list` (which holds the
// sample): the protocol's tree, or a child per Gating-ML gate. Without the
// GIL.
void Grow(const TGating& gating, const TSample& s, TDataList& list, std::vector<std::string>& warnings) {
  // A protocol is applied without taking gPool. For Gating-ML, lock_guard waits for the pool and
  // holds it for the whole evaluation.
  if (const auto* protocol = std::get_if<const TProtocolFile*>(&gating)) {
    ApplyProtocol((*protocol)->protocol, s.data, list);
  } else {
    // Gating-ML evaluation shares its work over the pool.
    const std::lock_guard lock(gPool);
    ApplyGatingML(std::get<const TGatingMLFile*>(gating)->doc, s.data, list, warnings);
  }
}

// Each population's events as row numbers of `top`.
std::vector<std::int32_t> RowsIn(const TData& d, const TData* top) {
  // Starts from the rows 0..n-1 of `d` and maps them through each ancestor's link until it reaches
  // `top` or a root. For example, a child with links [3, 7] gives rows [3, 7] in its parent.
  std::vector<std::int32_t> rows(static_cast<std::size_t>(d.Getevents()));
  std::iota(rows.begin(), rows.end(), 0);
  for (const TData* at = &d; at != top && !at->IsRoot(); at = at->GetParent().get())
    for (auto& r : rows) r = at->link()[static_cast<std::size_t>(r)];
  return rows;
}

// The population's gate names from below `top` down to it, "/" between.
std::string PathBelow(const TData& d, const TData* top) {
  // A population A1 under A, under the sample, gives "A/A1".
  std::string path = d.GetShortName();
  for (auto p = d.GetParent(); p && p.get() != top; p = p->GetParent()) path = p->GetShortName() + "/" + path;
  return path;
}

// The list and its populations exist only inside the call. Only the names and row numbers leave
// it.
py::dict Apply(const py::object& gating, const TSample& s) {
  const TGating g = GatingOf(gating);
  struct TMasks {
    std::vector<std::string> names;
    std::vector<std::vector<std::int32_t>> rows;
  };
  std::vector<std::string> warnings;
  // Grow fills `warnings` during the call. They are warned after the messages that CoreCall
  // collected.
  TMasks masks = CoreCall([&] {
    TDataList list;
    list.Add(s.data);
    Grow(g, s, list, warnings);
    TMasks m;
    for (const auto& d : s.data->GetOffspringList(list)) {
      m.names.push_back(PathBelow(*d, s.data.get()));
      m.rows.push_back(RowsIn(*d, s.data.get()));
    }
    return m;
  });
  Warn(warnings);
  py::dict out;
  const auto n = static_cast<std::size_t>(s.data->Getevents());
  // One mask per population, in the order GetOffspringList gives. Each mask is false everywhere
  // except at that population's rows.
  for (std::size_t i = 0; i < masks.names.size(); ++i) {
    py::array_t<bool> mask(n);
    bool* m = mask.mutable_data();
    std::fill_n(m, n, false);
    for (const auto r : masks.rows[i]) m[r] = true;
    out[py::str(masks.names[i])] = mask;
  }
  return out;
}

// The statistics table of one sample, as the numbers Python turns into a
// DataFrame: the sample's channel names, the table's channels, and per
// population its name, count and the values after the count.
py::tuple Statistics(const py::object& gating, const TSample& s, const std::optional<std::vector<std::string>>& chosen,
                     bool parallel) {
  // A missing or empty channel list means all of the sample's channels.
  const TGating g = GatingOf(gating);
  struct TTable {
    std::vector<std::string> fileChannels, channels, populations;
    std::vector<long long> events;
    std::vector<std::vector<double>> values;
  };
  std::vector<std::string> warnings;
  TTable t = CoreCall([&] {
    TDataList list;
    list.Add(s.data);
    Grow(g, s, list, warnings);
    TTable table;
    table.fileChannels = s.data->ParNames();
    table.channels = chosen && !chosen->empty() ? *chosen : table.fileChannels;
    // try_lock never waits. When another caller holds the pool, the statistics run on this thread
    // instead.
    std::unique_lock pool(gPool, std::defer_lock);
    const bool withPool = parallel && pool.try_lock();
    for (const auto& r : TreeStatistics(s.data, table.channels, list, withPool)) {
      table.populations.push_back(r.object->GetFullName());
      table.events.push_back(r.events);
      table.values.push_back(StatisticsTableValues(r, table.channels, table.channels));
    }
    return table;
  });
  Warn(warnings);
  // Each row holds two leading values and then every statistic of every chosen channel. This is
  // the same width that Python reads through _per_channel.
  const std::size_t width = 2 + t.channels.size() * kTableStatistics.size();
  py::array_t<double> values({t.values.size(), width});
  double* to = values.mutable_data();
  // The rows are laid back to back into the C-ordered array.
  for (const auto& row : t.values) to = std::copy(row.begin(), row.end(), to);
  return py::make_tuple(t.fileChannels, t.channels, t.populations,
                        py::array_t<long long>(t.events.size(), t.events.data()), values);
}

// --- compensation and writing ---------------------------------------------------------

TSample Compensate(const TSample& s, const py::object& matrix) {
  // None passes an empty file name to CompensationMatrix, and a string passes a CSV path.
  TSpillMatrix m;
  if (matrix.is_none() || py::isinstance<py::str>(matrix)) {
    const std::string file = matrix.is_none() ? std::string() : matrix.cast<std::string>();
    m = CoreCall([&] { return CompensationMatrix(*s.data, file); });
  } else {  // a DataFrame: a row per fluorochrome, a column per detector
    for (const auto& name : matrix.attr("index")) m.fluorochromes.push_back(py::str(name).cast<std::string>());
    for (const auto& name : matrix.attr("columns")) m.detectors.push_back(py::str(name).cast<std::string>());
    // forcecast with c_style turns the DataFrame into dense row-major doubles, one row per
    // fluorochrome.
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>(matrix.attr("to_numpy")());
    m.values.assign(values.data(), values.data() + values.size());
  }
  auto comp = CoreCall([&] {
    TDataList list;
    list.Add(s.data);
    // The pool is held for the whole compensation and waits if it is busy.
    const std::lock_guard lock(gPool);
    return Compensated(s.data, m, list);
  });
  // The compensated sample keeps the source's path and data set index.
  return {std::move(comp), s.file, s.dataSet};
}

using TKeywords = std::vector<std::pair<std::string, std::string>>;

// The lambda returns true only because CoreCall needs a result value to put into its optional.
void WriteSample(const std::string& path, const TSample& s, const TKeywords& keywords) {
  CoreCall([&] {
    SaveAsFCS(*s.data, path, keywords);
    return true;
  });
}

// An events x channels array as a new file: channels as short names or as
// (short name, long name) pairs.
void WriteArray(const std::string& path, const py::array_t<double, py::array::forcecast>& array,
                const std::optional<std::vector<py::object>>& channels, const TKeywords& keywords) {
  if (array.ndim() != 2) throw py::value_error("the values are a two-dimensional array, events x channels");
  const auto n = static_cast<std::size_t>(array.shape(0)), m = static_cast<std::size_t>(array.shape(1));
  // The event count is narrowed to int when the object is created below, so larger arrays are
  // refused first.
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()) || m > 100'000)
    throw py::value_error("an FCS data set holds at most 2^31 - 1 events and 100000 channels");
  if (channels && channels->size() != m)
    throw py::value_error("channels names " + std::to_string(channels->size()) + " channels; the array has " +
                          std::to_string(m));
  auto data = TData::Create("array", static_cast<int>(n), static_cast<int>(m));
  // Channel names are set only when `channels` is given. Otherwise the descriptors stay as
  // TData::Create made them.
  for (std::size_t p = 0; channels && p < m; ++p) {
    const py::object& c = (*channels)[p];
    TParDescriptor& d = data->Desc(static_cast<int>(p));
    if (py::isinstance<py::str>(c)) {
      d.pname = c.cast<std::string>();
    } else {
      // Anything that is neither a string nor a pair of strings fails in this cast.
      const auto pair = c.cast<std::pair<std::string, std::string>>();
      d.pname = pair.first;
      d.sname = pair.second;
    }
  }
  // The unchecked accessor does no bounds checks. The loops stay within shape(0) x shape(1).
  const auto values = array.unchecked<2>();
  for (std::size_t p = 0; p < m; ++p) {
    const std::span<double> column = data->MutableColumn(static_cast<int>(p));
    for (std::size_t e = 0; e < n; ++e) column[e] = values(static_cast<py::ssize_t>(e), static_cast<py::ssize_t>(p));
  }
  // All values are copied out of the array before this point, so writing the file needs no Python
  // objects while the GIL is released.
  CoreCall([&] {
    SaveAsFCS(*data, path, keywords);
    return true;
  });
}

// --- the table writer of vortalis-batch -------------------------------------------------

std::string TableHeader(const std::vector<std::string>& channels) { return StatisticsTableHeader(channels); }

std::string TableLines(const std::vector<std::string>& files, const std::vector<std::string>& populations,
                       const py::array_t<long long, py::array::forcecast>& events,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& values) {
  // Every input must have exactly one entry per file name.
  const std::size_t rows = files.size();
  if (populations.size() != rows || static_cast<std::size_t>(events.size()) != rows || values.ndim() != 2 ||
      static_cast<std::size_t>(values.shape(0)) != rows)
    throw py::value_error("files, populations, events and values need one entry per row");
  const auto width = static_cast<std::size_t>(values.shape(1));
  std::string text;
  for (std::size_t i = 0; i < rows; ++i)
    text += StatisticsTableLine(files[i], populations[i], events.data()[i], {values.data() + i * width, width});
  return text;
}

}  // namespace
}  // namespace vortalis::python

// Builds the _core module at import. The hook and the exception types are set up before any class
// or function is registered.
PYBIND11_MODULE(_core, m) {
  using namespace vortalis;
  using namespace vortalis::python;
  m.doc() = "The Vortalis core: FCS samples, protocols, Gating-ML, statistics, compensation.";
  InstallMessageHook();

  // Core read errors reach Python as FileError, a subclass of OSError.
  py::register_exception<EReadError>(m, "FileError", PyExc_OSError);
  // PyErr_NewExceptionWithDoc returns a new reference that gWarning keeps. The module attribute
  // below borrows it and adds its own reference.
  gWarning = PyErr_NewExceptionWithDoc("vortalis._core.VortalisWarning",
                                       "What the core says about a file or a gate without stopping the work.",
                                       PyExc_UserWarning, nullptr);
  m.attr("VortalisWarning") = py::reinterpret_borrow<py::object>(gWarning);

  // A Sample is created only by open or compensate, because no constructor is bound.
  py::class_<TSample>(m, "Sample", "A data set of a file opened with vortalis.open.")
      .def("__repr__",
           [](const TSample& s) {
             // The name, event count and channel count, as the core reports them.
             return "<vortalis.Sample " + s.data->GetFullName() + ": " + std::to_string(s.data->Getevents()) +
                    " events x " + std::to_string(s.data->GetCaseSize()) + " channels>";
           })
      .def_property_readonly("path", [](const TSample& s) { return s.file; })
      .def_property_readonly("dataset", [](const TSample& s) { return s.dataSet; })
      .def_property_readonly("name", [](const TSample& s) { return s.data->GetFullName(); })
      .def_property_readonly("events", [](const TSample& s) { return s.data->Getevents(); })
      .def_property_readonly(
          "channels",
          [](const TSample& s) {
            // The descriptors' (pname, sname) pairs, one per channel in table order.
            std::vector<std::pair<std::string, std::string>> c;
            for (const auto& d : s.data->Descriptors()) c.emplace_back(d.pname, d.sname);
            return c;
          },
          "(short name, long name) of every channel.")
      .def_property_readonly(
          "names", [](const TSample& s) { return s.data->ParNames(); },
          "Display names (\"FL1-A / CD3\"), as the statistics table names its columns.")
      .def_property_readonly(
          "keywords",
          [](const TSample& s) {
            // An empty dict when the sample has no data set.
            py::dict k;
            if (s.data->dataset)
              for (const auto& [key, value] : s.data->dataset->Text.Pairs()) k[py::str(key)] = value;
            return k;
          },
          "The TEXT keywords of the data set, in file order.")
      .def_property_readonly("spillover", &Spillover,
                             "The data set's own spillover matrix as a DataFrame (a row per fluorochrome, a column "
                             "per detector), None when it has none.")
      .def("values", &Values, py::arg("kind") = "display",
           "The events x channels values as float64: \"display\" the table (a read-only view, no copy), \"stored\" "
           "the recorded values, \"linear\" those gates and compensation work on.");

  // A gating object travels to Dask's workers as its file's path, read
  // again there (the workers see the same files).
  py::class_<TProtocolFile>(m, "Protocol", "A protocol file (.vtp) of the desktop program.")
      .def(py::init(&ReadProtocol), py::arg("path"))
      .def_property_readonly("path", [](const TProtocolFile& p) { return p.path; })
      .def("apply", &Apply, py::arg("sample"),
           "A boolean mask over the sample's events per population, in the tree's order, keyed by the gate names "
           "from the sample down (\"A/A1\").")
      .def(py::pickle([](const TProtocolFile& p) { return std::filesystem::absolute(p.path).string(); },
                      [](const std::string& path) { return ReadProtocol(path); }));

  // It is pickled as its absolute path and read again from that path, like Protocol.
  py::class_<TGatingMLFile>(m, "GatingML", "A Gating-ML 2.0 file.")
      .def(py::init(&ReadGatingMLFile), py::arg("path"))
      .def_property_readonly("path", [](const TGatingMLFile& g) { return g.path; })
      .def("apply", &Apply, py::arg("sample"), "A boolean mask over the sample's events per gate id, in file order.")
      .def(py::pickle([](const TGatingMLFile& g) { return std::filesystem::absolute(g.path).string(); },
                      [](const std::string& path) { return ReadGatingMLFile(path); }));

  m.def("open", &Open, py::arg("path"), py::arg("dataset") = 0,
        "Opens data set `dataset` (from 0) of an FCS file, an iQSP .log or a .txt table.");
  // A private entry point. The Python side builds the DataFrame from the tuple that Statistics
  // returns.
  m.def("_statistics", &Statistics, py::arg("gating"), py::arg("sample"), py::arg("channels") = py::none(),
        py::arg("parallel") = true);
  m.def("compensate", &Compensate, py::arg("sample"), py::arg("matrix") = py::none(),
        "The sample compensated (\"Comp\"): with its own spillover matrix, a CSV file's, or a DataFrame's (a row "
        "per fluorochrome, a column per detector).");
  // Private writers, whose arguments are checked by the Python side and by the checks in the
  // functions themselves.
  m.def("_write_sample", &WriteSample);
  m.def("_write_array", &WriteArray);
  m.def("_table_columns", [](const std::vector<std::string>& channels) { return StatisticsTableColumns(channels); });
  m.def("_table_channels", [](const std::vector<std::string>& chosen,
                              const std::vector<std::optional<std::vector<std::string>>>& fileChannels) {
    return StatisticsTableChannels(chosen, fileChannels);
  });
  m.def("_missing_channel", [](const std::vector<std::string>& chosen,
                               const std::vector<std::optional<std::vector<std::string>>>& fileChannels) {
    return MissingTableChannel(chosen, fileChannels);
  });
  // The number of statistics per channel, which Python uses to split each row of _statistics.
  m.attr("_per_channel") = kTableStatistics.size();
  m.def("_table_header", &TableHeader);
  m.def("_table_lines", &TableLines);
  m.def("_no_events_message", [](const std::string& file) { return NoEventsMessage(file); });
}
