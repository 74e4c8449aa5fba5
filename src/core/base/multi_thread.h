#pragma once
// The process-wide worker pool: a count of items is cut into contiguous
// chunks that the pool's threads take one by one.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vortalis {

// Called with true when a run completed, false when it was aborted.
using TOnTerminate = std::function<void(bool completed)>;
// The work procedure: thread number, first item, item count, the thread's
// processed-item counter, and the shared abort flag to test as often as it likes.
using TOnProcessItem =
    std::function<void(int threadNum, int index, int size, int& count, const std::atomic<bool>& aborted)>;
using TOnProgress = std::function<void(int percent)>;

class TMultiThread {
 public:
  // 0 threads means one per logical processor.
  explicit TMultiThread(int numberOfThreads = 0);
  ~TMultiThread();
  TMultiThread(const TMultiThread&) = delete;
  TMultiThread& operator=(const TMultiThread&) = delete;

  // Starts a run; completion reaches `onTerminate` on the main thread.
  void Run(int count, TOnTerminate onTerminate, int chunkSize);
  // Runs and returns when every worker is idle again; `onTerminate` is called
  // on this thread with true.
  void RunAndWait(int count, TOnTerminate onTerminate, int chunkSize);
  void Process(TOnProcessItem work, TOnTerminate onTerminate, int count, int chunkSize);
  // Aborts the current run and returns when every worker is waiting again.
  void Stop();

  // Progress of the running run in percent of its items (what the 500 ms
  // progress timer of a window reads), -1 when nothing runs.
  int Progress() const;

  int NumberOfThreads() const { return static_cast<int>(fThreads.size()); }
  // Chunk layout of the last run (start index and size of every chunk).
  const std::vector<int>& Indices() const { return fIndices; }
  const std::vector<int>& Sizes() const { return fSizes; }

  TOnProcessItem ProcessItem;
  TOnProgress OnProgress;

 private:
  struct Worker {
    std::thread thread;
    bool wake = false;
    bool ready = true;
    std::atomic<int> count{0};
  };
  void WorkerLoop(int number);
  bool GetNextChunk(int& index, int& size);
  // This thread has no further part in the run; the last one out reports it.
  void LeaveRun();
  void WaitAllReady();
  void StartRun(int count, TOnTerminate onTerminate, int chunkSize, bool runAndWait);

  mutable std::mutex fLock;
  std::condition_variable fWakeCv;   // workers wait here for a run
  std::condition_variable fReadyCv;  // Stop/RunAndWait wait here for idleness
  std::vector<std::unique_ptr<Worker>> fThreads;
  std::vector<int> fIndices, fSizes;
  std::size_t fCurrentChunk = 0;
  int fRunningThreads = 0;
  int fTotal = 0;
  bool fRunAndWaitMode = false;
  bool fTerminating = false;
  std::atomic<bool> fAborted{false};
  TOnTerminate fOnTerminate;
};

// An abstract work object: installs its own ProcessChunk in the pool.
class TCustomMulti {
 public:
  explicit TCustomMulti(TMultiThread& pool) : MT(pool) {}
  virtual ~TCustomMulti() = default;

  void Run(int count, int chunkSize);
  void RunAndWait(int count, int chunkSize);
  void Stop();

  TOnTerminate OnTerminate;

 protected:
  virtual void ProcessChunk(int threadNum, int index, int size, int& count, const std::atomic<bool>& aborted) = 0;
  TMultiThread& MT;

 private:
  void Install();
};

// The process-wide pool (created on first use; the main window creates it at
// start so its threads are ready).
TMultiThread& WorkerPool();

// Runs work(begin, end) over [0, count) in chunks of `chunkSize` on the
// process-wide pool and returns when all are done (on this thread alone when
// one chunk holds everything). `work` must not throw; it must not use the
// pool itself.
void ParallelRanges(int count, int chunkSize, const std::function<void(int begin, int end)>& work);

}  // namespace vortalis
