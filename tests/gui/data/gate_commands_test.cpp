#include <gtest/gtest.h>

#include <QModelIndex>

#include <QAction>

#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "gui/app/app_setup.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"
#include "support/main_window_test.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

std::shared_ptr<TData> Sample(const std::string& name, int events) {
  auto d = TData::Create(name, events, 2);
  for (int e = 0; e < events; ++e) {
    d->Set(e, 0, e);
    d->Set(e, 1, e % 7);
  }
  return d;
}

TGate BoxGate(double x0, double x1, const std::string& name) {
  TGate g({1, 0}, {0, 1}, {x0, x1, x1, x0, x0}, {0.5, 0.5, 9, 9, 0.5}, nullptr);
  g.name = name;
  return g;
}

using BreedGates = testing::MainWindowTest;

TEST_F(BreedGates, CopiesTheFirstSelectedObjectsGatesOntoEveryOtherRoot) {
  auto source = Sample("S1", 100), target = Sample("S2", 50), third = Sample("S3", 30);
  DataListWindow& box = *main->DataWindow();
  box.Add(std::vector<std::shared_ptr<TData>>{source, target, third});
  auto a = Gated(source, BoxGate(10, 40, "A"), DataList());
  ASSERT_TRUE(a);
  box.Add(a);
  box.SelectData(source);
  main->Entry("Breed gates")->trigger();
  for (const auto& t : {target, third}) {
    auto bred = t->GetKidByName("A", DataList());
    ASSERT_TRUE(bred) << t->GetShortName();
    EXPECT_EQ(bred->gate->cx, a->gate->cx);
    ASSERT_TRUE(box.NodeOf(bred.get()).isValid());
  }
  EXPECT_EQ(source->GetKidCount(DataList()), 1);  // the source is not bred onto itself
  // Breeding again with an equal gate leaves the children as they are.
  const auto before = target->GetKidByName("A", DataList());
  main->Entry("Breed gates")->trigger();
  EXPECT_EQ(target->GetKidByName("A", DataList()), before);
  EXPECT_EQ(target->GetKidCount(DataList()), 1);
}

}  // namespace
}  // namespace vortalis
