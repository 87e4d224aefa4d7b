#include "work_pool.h"

#include <algorithm>
#include <memory>

namespace kivmax {

WorkPool::WorkPool(int jobs) : jobs_(std::max(1, jobs)) {
    for (int i = 1; i < jobs_; ++i)
        threads_.emplace_back([this] { worker(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

bool WorkPool::runOne(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    Task t = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    t.f();
    lock.lock();
    --t.group->pending_;
    done_.notify_all();
    return true;
}

void WorkPool::worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_ && tasks_.empty()) return;
        runOne(lock);
    }
}

void WorkPool::Group::run(std::function<void()> task) {
    if (pool_.jobs_ == 1) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        ++pending_;
        pool_.tasks_.push_back({std::move(task), this});
    }
    pool_.wake_.notify_one();
}

void WorkPool::Group::waitUntilAtMost(int n) {
    std::unique_lock<std::mutex> lock(pool_.mutex_);
    while (pending_ > n) {
        // Lend a hand with whatever is queued, then sleep until something finishes.
        if (!pool_.runOne(lock))
            pool_.done_.wait(lock, [&] { return pending_ <= n || !pool_.tasks_.empty(); });
    }
}

void WorkPool::Group::wait() {
    waitUntilAtMost(0);
}

namespace {
std::unique_ptr<WorkPool>& thePool() {
    static std::unique_ptr<WorkPool> pool = std::make_unique<WorkPool>(1);
    return pool;
}
} // namespace

WorkPool& workPool() {
    return *thePool();
}

void setJobs(int jobs) {
    if (thePool()->jobs() != std::max(1, jobs)) thePool() = std::make_unique<WorkPool>(jobs);
}

} // namespace kivmax
