/*
 * Opens and shares the session bus connection the Mutter backend talks over, and checks whether
 * GNOME's remote desktop and screen cast names are owned there. MutterBus keeps one connection
 * under a mutex and reopens it when found closed; call() waits for a reply within call_limit,
 * while send() fires without a reply and only on a connection already open. Errors come back as
 * readable texts.
 */
#include "mutter_bus.hpp"

namespace vantrel::platform::mutter {
namespace {

// Error owns a GError so every return path frees it.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// A null error or message reads "unknown error"; the prefix is cut at the first ": ", so a message
// without that separator stays whole.
std::string message_of(const GError* error) {
    if (!error) return "unknown error";
    std::string text = error->message ? error->message : "unknown error";
    // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ..." reads better without the prefix.
    if (auto colon = text.find(": "); text.starts_with("GDBus.Error:") && colon != std::string::npos)
        text = text.substr(colon + 2);
    return text;
}

// An empty address means the session bus named by the environment; the connection authenticates as
// a client and registers with the bus, blocking until both are done.
std::expected<Connection, std::string> open(const std::string& address) {
    GError* raw = nullptr;
    std::string where = address;
    if (where.empty()) {
        gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
        if (!found) {
            Error error(raw);
            return std::unexpected("no session bus: " + message_of(error.get()));
        }
        where = found;
        g_free(found);
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        where.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    if (!connection) {
        Error error(raw);
        return std::unexpected("cannot reach the session bus: " + message_of(error.get()));
    }
    // A closed bus must not end the process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return Connection(connection);
}

// A failed or timed-out NameHasOwner call counts as not owned; limit bounds how long the call may
// block.
bool has_owner(GDBusConnection* connection, const char* name, std::chrono::milliseconds limit) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, int(limit.count()),
                                                  nullptr, &raw);
    // Taken into Error at once so the GError is freed on every path; on success raw stays null.
    Error error(raw);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

// Opens lazily on first use and again after the bus closes; callers serialise on mutex_, so only
// one of them reopens.
std::expected<Connection, std::string> MutterBus::connection() {
    std::lock_guard lock(mutex_);
    if (connection_ && g_dbus_connection_is_closed(connection_.get())) connection_.reset();
    if (!connection_) {
        auto opened = open(address_);
        if (!opened) return std::unexpected(opened.error());
        connection_ = std::move(*opened);
    }
    // A reference of the caller's own: another thread may replace the
    // connection meanwhile, and the old one must live while it is used.
    return Connection(static_cast<GDBusConnection*>(g_object_ref(connection_.get())));
}

// Nullopt when both the remote desktop and screen cast names are owned; otherwise the connection
// error or the first missing name.
std::optional<std::string> MutterBus::unavailable_reason() {
    auto connection = this->connection();
    if (!connection) return connection.error();
    for (const char* name : {remote_desktop_name, screen_cast_name})
        if (!has_owner(connection->get(), name, call_limit))
            return std::string("the session bus has no ") + name + ": the desktop is not GNOME (Mutter)";
    return std::nullopt;
}

std::expected<Variant, std::string> MutterBus::call(const char* service, const std::string& path,
                                                    const char* interface, const char* method,
                                                    GVariant* parameters, const GVariantType* reply_type) {
    auto connection = this->connection();
    if (!connection) {
        // A floating parameters value would have been consumed by the call; with no call, sinking
        // then unreffing it frees it.
        if (parameters && g_variant_is_floating(parameters)) g_variant_unref(g_variant_ref_sink(parameters));
        return std::unexpected(connection.error());
    }
    GError* raw = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection->get(), service, path.c_str(), interface, method, parameters, reply_type,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, int(call_limit.count()), nullptr, &raw);
    if (!reply) {
        Error error(raw);
        // A timeout gets its own text with call_limit in whole seconds, e.g. 2500 ms reads "2 s".
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return std::unexpected(std::string("GNOME did not answer ") + method + " within " +
                                   std::to_string(call_limit.count() / 1000) + " s");
        return std::unexpected(std::string("GNOME refused ") + method + ": " + message_of(error.get()));
    }
    return Variant(reply);
}

// Returns false without sending when no open connection exists; it never opens one, so input sent
// before any call() is dropped.
bool MutterBus::send(const char* service, const std::string& path, const char* interface, const char* method,
                     GVariant* parameters) {
    GDBusConnection* connection = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (connection_ && !g_dbus_connection_is_closed(connection_.get()))
            connection = static_cast<GDBusConnection*>(g_object_ref(connection_.get()));
    }
    if (!connection) {
        if (parameters && g_variant_is_floating(parameters)) g_variant_unref(g_variant_ref_sink(parameters));
        return false;
    }
    // Without a callback GDBus asks for no reply: input never waits on GNOME.
    g_dbus_connection_call(connection, service, path.c_str(), interface, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, int(call_limit.count()), nullptr, nullptr, nullptr);
    g_object_unref(connection);
    return true;
}

// Opens a connection of its own rather than a MutterBus's shared one and needs both names owned;
// each check may take up to limit.
bool session_bus_offers_mutter(const std::string& address, std::chrono::milliseconds limit) {
    auto connection = open(address);
    if (!connection) return false;
    return has_owner(connection->get(), remote_desktop_name, limit) &&
           has_owner(connection->get(), screen_cast_name, limit);
}

}  // namespace vantrel::platform::mutter
