#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "core/base/main_thread.h"
#include "core/base/multi_thread.h"

namespace vortalis {
namespace {

// Sums the items it is given, as a stand-in for the rasteriser's counting.
class TSumWork : public TCustomMulti {
 public:
  using TCustomMulti::TCustomMulti;
  std::atomic<long long> sum{0};
  std::atomic<int> calls{0};

 protected:
  void ProcessChunk(int, int index, int size, int& count, const std::atomic<bool>&) override {
    ++calls;
    for (int i = index; i < index + size; ++i) sum += i;
    count += size;
  }
};

TEST(MultiThread, ChunkLayouts) {
  TMultiThread pool(4);
  std::mutex lock;
  std::vector<std::pair<int, int>> seen;
  pool.ProcessItem = [&](int, int index, int size, int& count, const std::atomic<bool>&) {
    std::lock_guard g(lock);
    seen.emplace_back(index, size);
    count += size;
  };
  bool completed = false;
  pool.RunAndWait(
      10, [&](bool ok) { completed = ok; }, 3);
  EXPECT_TRUE(completed);
  EXPECT_EQ(pool.Sizes(), (std::vector<int>{3, 3, 3, 1}));
  EXPECT_EQ(pool.Indices(), (std::vector<int>{0, 3, 6, 9}));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 3}, {3, 3}, {6, 3}, {9, 1}}));

  // Chunk size 0: one chunk per thread, the first (count mod n) one larger.
  pool.RunAndWait(10, nullptr, 0);
  EXPECT_EQ(pool.Sizes(), (std::vector<int>{3, 3, 2, 2}));
}

TEST(MultiThread, FewerItemsThanThreadsWakesOnlyWhatIsNeeded) {
  TMultiThread pool(4);
  std::atomic<int> used{0};
  std::atomic<unsigned> threadMask{0};
  pool.ProcessItem = [&](int thread, int, int size, int& count, const std::atomic<bool>&) {
    threadMask |= 1u << thread;
    used += size;
    count += size;
  };
  bool completed = false;
  pool.RunAndWait(
      2, [&](bool ok) { completed = ok; }, 0);
  EXPECT_TRUE(completed);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(threadMask & ~3u, 0u) << "threads without a chunk were woken";
}

TEST(MultiThread, StopDuringARunReportsAbortAndLeavesWorkersIdle) {
  TMultiThread pool(2);
  std::atomic<int> started{0};
  pool.ProcessItem = [&](int, int, int, int&, const std::atomic<bool>& aborted) {
    ++started;
    while (!aborted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::atomic<int> result{-1};
  pool.Run(
      1000, [&](bool ok) { result = ok ? 1 : 0; }, 10);  // completion runs at once without a GUI
  while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pool.Stop();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pool.Progress(), -1);
}

TEST(MultiThread, AnExceptionInOneChunkLeavesThePoolUsable) {
  TMultiThread pool(2);
  TSumWork work(pool);
  pool.ProcessItem = [](int, int index, int, int&, const std::atomic<bool>&) {
    if (index == 0) throw std::runtime_error("bad chunk");
  };
  pool.RunAndWait(100, nullptr, 10);
  work.RunAndWait(1000, 7);
  EXPECT_EQ(work.sum, 999LL * 1000 / 2);
  EXPECT_EQ(work.calls, 143);  // 142 chunks of 7 and one of 6
}

TEST(MultiThread, RunCompletionGoesThroughTheMainThreadDispatcher) {
  std::vector<std::function<void()>> queued;
  std::mutex lock;
  SetMainThreadDispatcher([&](std::function<void()> f) {
    std::lock_guard g(lock);
    queued.push_back(std::move(f));
  });
  {
    TMultiThread pool(3);
    TSumWork work(pool);
    std::atomic<int> result{-1};
    work.OnTerminate = [&](bool ok) { result = ok; };
    work.Run(300, 0);
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard g(lock);
        if (!queued.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, -1) << "completion ran on a worker thread";
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(work.sum, 299LL * 300 / 2);
  }
  SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace vortalis
