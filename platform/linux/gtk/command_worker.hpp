// Runs the page's commands one after another on a thread of its own, so a
// slow command (a connect) never freezes the window; owns and joins the thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "platform/stop.hpp"

namespace vantrel::linux_gtk {

class CommandWorker {
public:
    CommandWorker();
    ~CommandWorker();  // finishes the running job, drops the queued ones, joins
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    void post(std::function<void()> job);

private:
    void loop(StopToken stop);

    std::mutex mutex_;
    StopCondition wake_;
    std::deque<std::function<void()>> jobs_;
    StoppableThread thread_;
};

}  // namespace vantrel::linux_gtk
