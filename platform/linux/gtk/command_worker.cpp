/*
 * Runs posted jobs in order on one stoppable thread, fed by a mutex-guarded queue and a stop-aware
 * condition.
 */
#include "command_worker.hpp"

namespace vantrel::linux_gtk {

CommandWorker::CommandWorker() : thread_([this](StopToken stop) { loop(stop); }) {}

CommandWorker::~CommandWorker() {
    thread_.request_stop();
}

void CommandWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void CommandWorker::loop(StopToken stop) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // False once stop is requested: the loop ends, leaving queued jobs unrun.
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so post() never waits on a job.
        job();
    }
}

}  // namespace vantrel::linux_gtk
