// One long-lived connection to the session bus on which Mutter offers its
// remote desktop and screen cast: Mutter ends a session when the connection
// that made it closes, so every session of a process shares this one. Every
// call has a time limit and answers with a readable reason on failure.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantrel::platform::mutter {

inline constexpr const char* remote_desktop_name = "org.gnome.Mutter.RemoteDesktop";
inline constexpr const char* screen_cast_name = "org.gnome.Mutter.ScreenCast";
// What one D-Bus call may take before the session is given up.
inline constexpr std::chrono::milliseconds call_limit{5000};

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

class MutterBus {
public:
    // address "" means the session bus of $DBUS_SESSION_BUS_ADDRESS.
    explicit MutterBus(std::string address = "") : address_(std::move(address)) {}

    // A reference to the open connection, reopened when the bus dropped the last one.
    std::expected<Connection, std::string> connection();
    // Why Mutter's remote desktop cannot be used on this bus, or nothing when it can.
    std::optional<std::string> unavailable_reason();

    // Calls a method of Mutter's service name and waits for the answer
    // (parameters are consumed when floating).
    std::expected<Variant, std::string> call(const char* service, const std::string& path, const char* interface,
                                             const char* method, GVariant* parameters,
                                             const GVariantType* reply_type);
    // Sends a method call without waiting for an answer; calls sent from one
    // thread arrive in the order sent. False when there is no connection.
    bool send(const char* service, const std::string& path, const char* interface, const char* method,
              GVariant* parameters);

private:
    std::mutex mutex_;
    std::string address_;
    Connection connection_;
};

// Whether the session bus at address ("" for the session's own) has an owner of
// both Mutter names, waiting at most limit. Used to choose the backend.
bool session_bus_offers_mutter(const std::string& address = "",
                               std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

}  // namespace vantrel::platform::mutter
