// The threads a run shares out: meters over chunks, trials side by side, files of a batch. One pool
// per process, sized by --jobs; with one job everything runs on the thread that asks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kivmax {

class WorkPool {
  public:
    // jobs - 1 threads (none for one job: tasks then run where they are given).
    explicit WorkPool(int jobs);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    int jobs() const { return jobs_; }

    // Tasks of one owner, waited for together.
    class Group {
      public:
        explicit Group(WorkPool& pool) : pool_(pool) {}
        ~Group() { wait(); }
        void run(std::function<void()> task);
        // Until every task run so far is done; runs queued tasks meanwhile.
        void wait();
        // Until at most n are unfinished; runs queued tasks meanwhile.
        void waitUntilAtMost(int n);

      private:
        friend class WorkPool;
        WorkPool& pool_;
        int pending_ = 0; // under the pool's lock
    };

  private:
    struct Task {
        std::function<void()> f;
        Group* group;
    };
    void worker();
    bool runOne(std::unique_lock<std::mutex>& lock);

    int jobs_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// The pool of this process (one job until setJobs).
WorkPool& workPool();
void setJobs(int jobs);

} // namespace kivmax
