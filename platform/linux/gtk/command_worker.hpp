// Runs the page's commands one after another on a thread of its own, so a
// slow command (a connect) never freezes the window; owns and joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrel::linux_gtk {

class CommandWorker {
public:
    CommandWorker();
    ~CommandWorker();  // finishes the running job, drops the queued ones, joins
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    void post(std::function<void()> job);

private:
    void loop(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::jthread thread_;
};

}  // namespace vantrel::linux_gtk
