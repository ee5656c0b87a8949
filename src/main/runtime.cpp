/*
 * Starts at least two threads that run one io_context, which a work guard keeps from returning
 * until destruction.
 */
#include "main/runtime.hpp"

#include <algorithm>

namespace vantrel {

Runtime::Runtime(unsigned threads) : work_(boost::asio::make_work_guard(io_)) {
    for (unsigned i = 0; i < std::max(threads, 2u); ++i) pool_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    work_.reset();
    io_.stop();
    pool_.clear();  // joins
}

}  // namespace vantrel
