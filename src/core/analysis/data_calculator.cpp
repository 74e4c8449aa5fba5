#include "core/analysis/data_calculator.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/data/data.h"

namespace vortalis {

std::shared_ptr<TData> CalculateData(const TData& a, const TData& b, char op, const std::string& name) {
  if (op != '-' && op != '+') throw std::invalid_argument(std::string("Data calculator: unknown operator ") + op);
  const int m = std::min(a.GetCaseSize(), b.GetCaseSize());
  std::vector<double> avg(static_cast<std::size_t>(m), 0.0);
  if (b.Getevents() > 0)
    for (int k = 0; k < m; ++k) {
      const TColumn c = b.Column(k);
      double sum = 0;
      for (std::size_t e = 0; e < c.size(); ++e) sum += c[e];
      avg[k] = (op == '-' ? -sum : sum) / static_cast<double>(c.size());
    }
  // Everything of `a` comes along through its stream record: names,
  // descriptors, colours, the data set.
  TBinaryWriter w;
  a.SaveToStream(w);
  TBinaryReader r(w.Bytes());
  const std::shared_ptr<TData> result = TData::LoadFromStream(r);
  for (int k = 0; k < m; ++k) {
    const TColumn c = result->Column(k);
    for (int e = 0; e < result->Getevents(); ++e) result->Set(e, k, c[e] + avg[k]);
  }
  result->valuesRewritten = true;  // no longer the data set's display values
  result->SetShortName(name);
  return result;
}

}  // namespace vortalis
