#include "gtk_window_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <boost/json.hpp>
#include <map>
#include <string>
#include <vector>

#include "bridge_script.hpp"
#include "command_worker.hpp"
#include "gunzip.hpp"

namespace vantrel::linux_gtk {
namespace {

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct Asset {
    std::string content_type;
    std::string bytes;  // inflated
};
using Assets = std::map<std::string, Asset, std::less<>>;

// What outlives the window for callbacks still queued on the main loop. Only
// the main thread reads or writes `view`.
struct Link {
    WebKitWebView* view = nullptr;
};

std::string json_string(std::string_view text) { return boost::json::serialize(boost::json::string(text)); }

std::string envelope(const std::expected<std::string, std::string>& result) {
    if (result) return "{\"ok\":true,\"result\":" + *result + "}";
    return "{\"ok\":false,\"error\":" + json_string(result.error()) + "}";
}

// ---- the asset scheme ----

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const Assets*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view origin = page_origin;
    auto found = assets.end();
    if (uri.starts_with(origin)) {
        auto path = uri.substr(origin.size());
        path = path.substr(0, path.find_first_of("?#"));
        found = assets.find(path);
    }
    if (found == assets.end()) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a built-in page asset");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto& bytes = found->second.bytes;
    GRef<GInputStream> stream(g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()),
                                                                  static_cast<gssize>(bytes.size()), g_free));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(bytes.size()),
                                     found->second.content_type.c_str());
}

// The window shows the built-in page and nothing else: no other address, no new windows.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri.starts_with(page_origin)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// ---- the command bridge ----

struct Bridge {
    platform::CommandHandler commands;
    CommandWorker* worker = nullptr;
    std::shared_ptr<Link> link;
};

struct PendingReply {
    std::shared_ptr<Link> link;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string text;
};

gboolean send_reply(gpointer data) {
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    if (pending->link->view) {
        GRef<JSCValue> value(jsc_value_new_string(pending->context, pending->text.c_str()));
        webkit_script_message_reply_return_value(pending->reply, value.get());
    }
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    return G_SOURCE_REMOVE;
}

// Reads [name, args] as the page script posts it; a malformed message is the
// page's fault and is answered at once without reaching any command.
std::expected<std::pair<std::string, std::string>, std::string> read_message(JSCValue* value) {
    if (!jsc_value_is_string(value)) return std::unexpected(std::string("malformed bridge message"));
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
    boost::system::error_code ec;
    auto parsed = boost::json::parse(text.get(), ec);
    if (ec || !parsed.is_array() || parsed.as_array().size() != 2 || !parsed.as_array()[0].is_string())
        return std::unexpected(std::string("malformed bridge message"));
    auto& array = parsed.as_array();
    return std::pair{std::string(array[0].as_string()), boost::json::serialize(array[1])};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* bridge = static_cast<Bridge*>(data);
    auto* pending = new PendingReply{bridge->link, webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), {}};
    auto message = read_message(value);
    if (!message) {
        pending->text = envelope(std::unexpected(message.error()));
        send_reply(pending);
        return TRUE;
    }
    // Commands run off the main thread so that the window stays live while
    // one waits; the answer goes back to the page on the main loop.
    bridge->worker->post([commands = bridge->commands, message = std::move(*message), pending] {
        pending->text = envelope(commands(message.first, message.second));
        g_idle_add_full(G_PRIORITY_DEFAULT, send_reply, pending, nullptr);
    });
    return TRUE;
}

// ---- events ----

struct PendingEvent {
    std::shared_ptr<Link> link;
    std::string script;
};

gboolean deliver_event(gpointer data) {
    std::unique_ptr<PendingEvent> event(static_cast<PendingEvent*>(data));
    if (event->link->view)
        webkit_web_view_evaluate_javascript(event->link->view, event->script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// ---- ending by signal ----

gboolean quit_on_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

class GtkWindowShell final : public platform::WindowShell {
public:
    std::expected<void, std::string> run(const platform::WindowConfig& config,
                                         platform::CommandHandler commands) override;

    void emit(std::string_view event, std::string_view json_payload) override {
        // Both texts travel as JS string literals; the page parses the payload.
        auto* pending = new PendingEvent{
            link_, "window.__vantrelDeliver && window.__vantrelDeliver(" + json_string(event) + "," +
                       json_string(json_payload) + ");"};
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver_event, pending, nullptr);
    }

private:
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
};

std::expected<void, std::string> GtkWindowShell::run(const platform::WindowConfig& config,
                                                     platform::CommandHandler commands) {
    // Lets the desktop match the window to its desktop entry and icon.
    if (!config.app_id.empty()) g_set_prgname(config.app_id.c_str());
    g_set_application_name(config.title.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));

    auto assets = std::make_unique<Assets>();
    for (const auto& [path, asset] : config.assets) {
        std::string bytes(asset.bytes);
        if (asset.gzip) {
            auto inflated = gunzip(asset.bytes);
            if (!inflated) return std::unexpected("built-in asset " + path + ": " + inflated.error());
            bytes = std::move(*inflated);
        }
        assets->emplace(path, Asset{asset.content_type, std::move(bytes)});
    }
    if (!assets->contains(config.entry)) return std::unexpected("no built-in page " + config.entry);

    // A private context: the scheme, and so the assets, exist for this window only.
    GRef<WebKitWebContext> context(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context.get(), "vantrel", serve_asset, assets.get(), nullptr);

    GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const char* allow[] = {"vantrel://app/*", nullptr};
    const std::string page_bridge = std::string(bridge_script) + "(" + json_string(config.host_system) + ");";
    WebKitUserScript* script = webkit_user_script_new(page_bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "vantrel", nullptr))
        return std::unexpected(std::string("cannot register the command bridge"));

    CommandWorker worker;
    Bridge bridge{std::move(commands), &worker, link_};
    const gulong message_handler = g_signal_connect(content.get(), "script-message-with-reply-received::vantrel",
                                                    G_CALLBACK(on_message), &bridge);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    link_->view = view;
    webkit_web_view_load_uri(view, (std::string(page_origin) + config.entry).c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    // Ctrl+C in the terminal that started the app, a logout or a plain kill end
    // it like the window's close button: run() returns and the caller releases
    // the session. Dying on the signal would leave an X11 virtual monitor or a
    // muted host output behind.
    std::vector<guint> signal_sources;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) signal_sources.push_back(g_unix_signal_add(signal, quit_on_signal, nullptr));
    gtk_main();
    for (guint source : signal_sources) g_source_remove(source);
    link_->view = nullptr;

    g_signal_handler_disconnect(content.get(), message_handler);
    // The worker finishes a running command before run() returns; queued ones are dropped.
    return {};
}

}  // namespace

std::shared_ptr<platform::WindowShell> make_gtk_window_shell() { return std::make_shared<GtkWindowShell>(); }

}  // namespace vantrel::linux_gtk
