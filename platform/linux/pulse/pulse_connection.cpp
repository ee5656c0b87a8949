/*
 * Wraps a PulseAudio threaded mainloop and its context. open creates the loop, connects the
 * context, starts the event thread and then waits under the loop lock until the context is ready.
 * Each query or command issues one operation and blocks in finish, which sleeps until the
 * operation's state callback signals, while a per-call callback fills a Reply on the caller's
 * stack. Callers hold a Lock around every call, because wait releases the loop lock only while
 * sleeping, which is what lets the event thread run the callbacks.
 */
#include "pulse_connection.hpp"

namespace vantrel::platform::pulse {

void MainloopDeleter::operator()(pa_threaded_mainloop* loop) const noexcept {
    // Stopping first ensures the event thread no longer runs when the loop is freed.
    pa_threaded_mainloop_stop(loop);  // joins the event thread when it runs
    pa_threaded_mainloop_free(loop);
}

void ContextDeleter::operator()(pa_context* context) const noexcept {
    // The state callback is cleared before disconnecting, so signal_context no longer reaches a
    // connection that is being torn down.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void StreamDeleter::operator()(pa_stream* stream) const noexcept {
    // Both callbacks are cleared before the unref, because their userdata may already be gone.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
}

namespace {

// What one query callback fills in; the operation's end wakes the waiter.
template <class T>
struct Reply {
    // Value-initialised, so a query that gets no entry yields an empty optional or an empty
    // vector.
    T value{};
    // Set by a list callback when eol < 0: the server reported an error even though the operation
    // itself may have completed.
    bool failed = false;
};

// These callbacks only wake the thread in wait(); the waiter re-reads the state itself, so a
// spurious wake is harmless.
void signal_operation(pa_operation*, void* userdata) { static_cast<PulseConnection*>(userdata)->signal(); }

void signal_context(pa_context*, void* userdata) { static_cast<PulseConnection*>(userdata)->signal(); }

}  // namespace

std::expected<std::unique_ptr<PulseConnection>, std::string> PulseConnection::open(const std::string& server) {
    std::unique_ptr<PulseConnection> c(new PulseConnection);
    c->loop_.reset(pa_threaded_mainloop_new());
    if (!c->loop_) return std::unexpected(std::string("cannot create the sound server event loop"));
    pa_threaded_mainloop_set_name(c->loop_.get(), "vantrel-audio");

    ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Vantrel");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "com.talmek.vantrel");
    // The property list is released by ProplistPtr when open returns.
    c->context_.reset(
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop_.get()), "Vantrel", props.get()));
    if (!c->context_) return std::unexpected(std::string("cannot create a sound server context"));
    // Registered before connecting, so every state change wakes the wait loop below.
    pa_context_set_state_callback(c->context(), signal_context, c.get());

    auto refused = [&] { return std::unexpected("cannot connect to the sound server: " + c->last_error()); };
    // An empty server becomes null, letting the library pick the server. PA_CONTEXT_NOAUTOSPAWN
    // stops it from starting a daemon.
    if (pa_context_connect(c->context(), server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        return refused();
    }
    // From here on, an early return destroys c, whose destructor stops the thread before the
    // context goes.
    if (pa_threaded_mainloop_start(c->loop_.get()) < 0) {
        return std::unexpected(std::string("cannot start the sound server event thread"));
    }
    // The lock is held for the whole wait; wait() releases it while sleeping, so the event thread
    // can move the state on.
    Lock lock(*c);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c->context());
        if (state == PA_CONTEXT_READY) break;
        // A FAILED or TERMINATED state ends the wait with the context's error text, for example
        // when no server is running.
        if (!PA_CONTEXT_IS_GOOD(state)) return refused();
        c->wait();
    }
    return c;
}

// Members are destroyed in reverse order, so context_ would go before loop_ while the thread still
// ran. Stopping here first prevents that; the loop's deleter then frees the stopped loop.
PulseConnection::~PulseConnection() {
    // Stop the thread first so that no callback runs while the context goes.
    if (loop_) pa_threaded_mainloop_stop(loop_.get());
    context_.reset();
}

std::string PulseConnection::last_error() const { return pa_strerror(pa_context_errno(context_.get())); }

bool PulseConnection::finish(pa_operation* raw) {
    if (!raw) return false;
    // Taking ownership unrefs the operation on every path.
    OperationPtr op(raw);
    pa_operation_set_state_callback(op.get(), signal_operation, this);
    while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) wait();
    // Cleared so that a late state change no longer signals for an operation already handled.
    pa_operation_set_state_callback(op.get(), nullptr, nullptr);
    return pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
}

// on_success writes success. A cancelled operation leaves it at the caller's false, so the result
// is true only when the operation completed and the server reported success.
bool PulseConnection::finish_success(pa_operation* op, bool& success) { return finish(op) && success; }

std::optional<std::string> PulseConnection::default_sink_name() {
    Reply<std::optional<std::string>> reply;
    auto on_info = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* r = static_cast<Reply<std::optional<std::string>>*>(userdata);
        if (info && info->default_sink_name && *info->default_sink_name) r->value = info->default_sink_name;
    };
    if (!finish(pa_context_get_server_info(context(), on_info, &reply))) return std::nullopt;
    return reply.value;
}

std::optional<SinkInfo> PulseConnection::sink_by_name(const std::string& name) {
    Reply<std::optional<SinkInfo>> reply;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* r = static_cast<Reply<std::optional<SinkInfo>>*>(userdata);
        if (eol < 0) r->failed = true;
        // The final call has eol = 1 and null info; only eol == 0 calls carry an entry.
        if (eol != 0 || !info) return;
        r->value = SinkInfo{info->index, info->name ? info->name : "",
                            info->monitor_source_name ? info->monitor_source_name : "", info->sample_spec,
                            info->channel_map};
    };
    if (!finish(pa_context_get_sink_info_by_name(context(), name.c_str(), on_sink, &reply)) || reply.failed) {
        return std::nullopt;
    }
    return reply.value;
}

std::optional<std::vector<SinkInput>> PulseConnection::sink_inputs() {
    Reply<std::vector<SinkInput>> reply;
    auto on_input = [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* r = static_cast<Reply<std::vector<SinkInput>>*>(userdata);
        if (eol < 0) r->failed = true;
        if (eol != 0 || !info) return;
        r->value.push_back({info->index, info->sink});
    };
    if (!finish(pa_context_get_sink_input_info_list(context(), on_input, &reply)) || reply.failed) {
        return std::nullopt;
    }
    return std::move(reply.value);
}

std::optional<std::vector<SinkListing>> PulseConnection::sinks() {
    Reply<std::vector<SinkListing>> reply;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* r = static_cast<Reply<std::vector<SinkListing>>*>(userdata);
        if (eol < 0) r->failed = true;
        if (eol != 0 || !info) return;
        auto property = [&](const char* key) {
            // A missing property becomes an empty string, so sinks not made by this program list
            // an empty origin and owner.
            const char* value = info->proplist ? pa_proplist_gets(info->proplist, key) : nullptr;
            return std::string(value ? value : "");
        };
        r->value.push_back({info->index, info->name ? info->name : "", info->owner_module,
                            property("vantrel.origin"), property("vantrel.owner")});
    };
    if (!finish(pa_context_get_sink_info_list(context(), on_sink, &reply)) || reply.failed) return std::nullopt;
    return std::move(reply.value);
}

std::optional<std::uint32_t> PulseConnection::load_module(const std::string& name, const std::string& arguments) {
    // Starts at PA_INVALID_INDEX, which is also what the callback receives when loading fails, so
    // both paths read as failure.
    Reply<std::uint32_t> reply{PA_INVALID_INDEX};
    auto on_index = [](pa_context*, std::uint32_t index, void* userdata) {
        static_cast<Reply<std::uint32_t>*>(userdata)->value = index;
    };
    if (!finish(pa_context_load_module(context(), name.c_str(), arguments.c_str(), on_index, &reply)) ||
        reply.value == PA_INVALID_INDEX) {
        return std::nullopt;
    }
    return reply.value;
}

namespace {
// Shared by the three commands below: it records whether the server reported success.
void on_success(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }
}  // namespace

bool PulseConnection::unload_module(std::uint32_t index) {
    bool ok = false;
    return finish_success(pa_context_unload_module(context(), index, on_success, &ok), ok);
}

bool PulseConnection::set_default_sink(const std::string& name) {
    bool ok = false;
    return finish_success(pa_context_set_default_sink(context(), name.c_str(), on_success, &ok), ok);
}

bool PulseConnection::move_sink_input(std::uint32_t input, std::uint32_t sink) {
    bool ok = false;
    return finish_success(pa_context_move_sink_input_by_index(context(), input, sink, on_success, &ok), ok);
}

bool PulseConnection::move_sink_input(std::uint32_t input, const std::string& sink) {
    bool ok = false;
    return finish_success(pa_context_move_sink_input_by_name(context(), input, sink.c_str(), on_success, &ok), ok);
}

}  // namespace vantrel::platform::pulse
