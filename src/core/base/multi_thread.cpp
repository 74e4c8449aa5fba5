#include "core/base/multi_thread.h"

#include <algorithm>

#include "core/base/main_thread.h"

namespace vortalis {

TMultiThread::TMultiThread(int numberOfThreads) {
  int n = numberOfThreads;
  if (n <= 0) n = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 0; i < n; ++i) fThreads.push_back(std::make_unique<Worker>());
  for (int i = 0; i < n; ++i) fThreads[i]->thread = std::thread([this, i] { WorkerLoop(i); });
}

TMultiThread::~TMultiThread() {
  fAborted = true;
  {
    std::unique_lock lock(fLock);
    fReadyCv.wait(
        lock, [this] { return std::all_of(fThreads.begin(), fThreads.end(), [](const auto& w) { return w->ready; }); });
    fTerminating = true;
  }
  fWakeCv.notify_all();
  for (auto& w : fThreads) w->thread.join();
}

void TMultiThread::WorkerLoop(int number) {
  Worker& me = *fThreads[number];
  for (;;) {
    {
      std::unique_lock lock(fLock);
      // Idle only when no run is already waiting for this thread: a thread
      // that starts late must not look idle while its part of a run is to come.
      if (!me.wake) {
        me.ready = true;
        fReadyCv.notify_all();
      }
      fWakeCv.wait(lock, [&] { return me.wake || fTerminating; });
      if (fTerminating) return;
      me.wake = false;
    }
    int index = 0, size = 0;
    int count = 0;
    try {
      while (GetNextChunk(index, size)) {
        count = me.count.load(std::memory_order_relaxed);
        ProcessItem(number, index, size, count, fAborted);
        me.count.store(count, std::memory_order_relaxed);
      }
    } catch (...) {
      // A failing chunk ends this thread's part of the run; the thread itself
      // goes back to waiting so the pool stays usable.
      LeaveRun();
    }
  }
}

bool TMultiThread::GetNextChunk(int& index, int& size) {
  {
    std::lock_guard lock(fLock);
    if (fCurrentChunk < fSizes.size() && !fAborted && fSizes[fCurrentChunk] > 0) {
      index = fIndices[fCurrentChunk];
      size = fSizes[fCurrentChunk];
      ++fCurrentChunk;
      return true;
    }
  }
  LeaveRun();
  return false;
}

void TMultiThread::LeaveRun() {
  TOnTerminate notify;
  bool completed = false;
  {
    std::lock_guard lock(fLock);
    if (fRunningThreads > 0) --fRunningThreads;
    if (fRunningThreads == 0 && !fRunAndWaitMode && fOnTerminate) {
      notify = fOnTerminate;
      completed = !fAborted;
    }
  }
  if (notify) PostToMainThread([notify, completed] { notify(completed); });
}

void TMultiThread::WaitAllReady() {
  std::unique_lock lock(fLock);
  fReadyCv.wait(lock, [this] {
    return fRunningThreads == 0 &&
           std::all_of(fThreads.begin(), fThreads.end(), [](const auto& w) { return w->ready && !w->wake; });
  });
}

void TMultiThread::Stop() {
  fAborted = true;
  WaitAllReady();
}

void TMultiThread::StartRun(int count, TOnTerminate onTerminate, int chunkSize, bool runAndWait) {
  if (!ProcessItem) return;
  Stop();
  std::lock_guard lock(fLock);
  fOnTerminate = std::move(onTerminate);
  fRunAndWaitMode = runAndWait;
  fTotal = std::max(0, count);
  fSizes.clear();
  fIndices.clear();
  const int n = NumberOfThreads();
  if (chunkSize > 0) {
    for (int i = 0; i < fTotal / chunkSize; ++i) fSizes.push_back(chunkSize);
    if (fTotal % chunkSize != 0) fSizes.push_back(fTotal % chunkSize);
  } else {
    for (int i = 0; i < n; ++i) fSizes.push_back(fTotal / n + (i < fTotal % n ? 1 : 0));
  }
  int start = 0;
  for (int s : fSizes) {
    fIndices.push_back(start);
    start += s;
  }
  fCurrentChunk = 0;
  fAborted = false;
  fRunningThreads = 0;
  for (int i = 0; i < n && i < static_cast<int>(fSizes.size()); ++i) {
    if (fSizes[i] <= 0) continue;
    Worker& w = *fThreads[i];
    w.count = 0;
    w.ready = false;
    w.wake = true;
    ++fRunningThreads;
  }
  for (auto& w : fThreads)
    if (!w->wake) w->count = 0;
  fWakeCv.notify_all();
  if (fRunningThreads == 0 && !runAndWait && fOnTerminate) {
    // Nothing to do: the run is complete at once.
    auto notify = fOnTerminate;
    PostToMainThread([notify] { notify(true); });
  }
}

void TMultiThread::Run(int count, TOnTerminate onTerminate, int chunkSize) {
  StartRun(count, std::move(onTerminate), chunkSize, false);
}

void TMultiThread::RunAndWait(int count, TOnTerminate onTerminate, int chunkSize) {
  if (!ProcessItem) return;
  StartRun(count, onTerminate, chunkSize, true);
  WaitAllReady();
  const bool completed = !fAborted;
  {
    std::lock_guard lock(fLock);
    fRunAndWaitMode = false;
  }
  if (onTerminate) onTerminate(completed);
}

void TMultiThread::Process(TOnProcessItem work, TOnTerminate onTerminate, int count, int chunkSize) {
  Stop();
  ProcessItem = std::move(work);
  RunAndWait(count, std::move(onTerminate), chunkSize);
}

int TMultiThread::Progress() const {
  std::lock_guard lock(fLock);
  if (fRunningThreads <= 0 || fTotal <= 0) return -1;
  long long sum = 0;
  for (const auto& w : fThreads) sum += w->count.load(std::memory_order_relaxed);
  return static_cast<int>(sum * 100 / fTotal);
}

void TCustomMulti::Install() {
  MT.Stop();
  MT.ProcessItem = [this](int t, int i, int s, int& c, const std::atomic<bool>& a) { ProcessChunk(t, i, s, c, a); };
}

void TCustomMulti::Run(int count, int chunkSize) {
  Install();
  MT.Run(count, OnTerminate, chunkSize);
}

void TCustomMulti::RunAndWait(int count, int chunkSize) {
  Install();
  MT.RunAndWait(count, OnTerminate, chunkSize);
}

void TCustomMulti::Stop() { MT.Stop(); }

TMultiThread& WorkerPool() {
  static TMultiThread pool(0);
  return pool;
}

void ParallelRanges(int count, int chunkSize, const std::function<void(int begin, int end)>& work) {
  if (count <= 0) return;
  if (chunkSize <= 0 || count <= chunkSize) {
    work(0, count);
    return;
  }
  class TRanges : public TCustomMulti {
   public:
    TRanges(TMultiThread& pool, const std::function<void(int, int)>& work) : TCustomMulti(pool), fWork(work) {}
    ~TRanges() override { MT.ProcessItem = nullptr; }

   protected:
    void ProcessChunk(int, int index, int size, int& count, const std::atomic<bool>&) override {
      fWork(index, index + size);
      count += size;
    }

   private:
    const std::function<void(int, int)>& fWork;
  } ranges(WorkerPool(), work);
  ranges.RunAndWait(count, chunkSize);
}

}  // namespace vortalis
