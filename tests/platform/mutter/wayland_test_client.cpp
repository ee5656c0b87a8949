// A Wayland window (or with GDK_BACKEND=x11 an Xwayland one) for the GNOME backend's tests: full screen on the monitor
// furthest right (the virtual one), or on the one of the size given, filled
// with one colour (a white square marks where a button last went down),
// writing every input event it receives to standard output, one line each:
//   ready W H | motion X Y | press B X Y | release B X Y |
//   scroll up|down|left|right | scroll smooth DX DY |
//   key-press U KEYVAL | key-release U KEYVAL | commit U...
// (commit: the text GTK's input method made of the keys).
// (U is the character's code point in hex, 0 for keys without one).
//   usage: wayland_test_client RRGGBB [WxH]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

double red = 0, green = 0, blue = 0;
bool announced = false;
int dot_x = -1, dot_y = -1;  // a white 20x20 square where the last button went down

gboolean draw(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    if (dot_x >= 0) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, dot_x, dot_y, 20, 20);
        cairo_fill(cr);
    }
    return TRUE;
}

// Says "ready" once the window fills the monitor it is on. Checked on every
// configure and now and then: the monitor is known only after the
// compositor says the window entered it, which may come after the last
// configure (sway).
void announce_when_full(GtkWidget* window, int width, int height) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface);
    GdkRectangle area{};
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    if (!announced && width == area.width && height == area.height) {
        announced = true;
        std::printf("ready %d %d\n", width, height);
        std::fflush(stdout);
    }
}

gboolean configured(GtkWidget* window, GdkEventConfigure* event, gpointer) {
    announce_when_full(window, event->width, event->height);
    return FALSE;
}

// GNOME 43 now and then sends the pointer's image as empty when the pointer
// comes onto a window, and sends it again only when the pointer's shape
// changes. As many applications do (text fields, links), the window sets a
// shape of its own a moment after the pointer came, so that a test waiting
// for GNOME's image does not wait on that chance.
gboolean own_pointer_shape(gpointer window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), "crosshair")) {
        gdk_window_set_cursor(gdk_window, cursor);
        g_object_unref(cursor);
    }
    return G_SOURCE_REMOVE;
}

gboolean motion(GtkWidget* window, GdkEventMotion* event, gpointer) {
    std::printf("motion %d %d\n", int(event->x), int(event->y));
    std::fflush(stdout);
    static bool shaped = false;
    if (!shaped) {
        shaped = true;
        g_timeout_add(300, own_pointer_shape, window);
    }
    return TRUE;
}

gboolean button(GtkWidget* window, GdkEventButton* event, gpointer) {
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    if (event->type == GDK_BUTTON_PRESS) {
        dot_x = int(event->x);
        dot_y = int(event->y);
        gtk_widget_queue_draw(window);
    }
    std::printf("%s %u %d %d\n", event->type == GDK_BUTTON_PRESS ? "press" : "release", event->button, int(event->x),
                int(event->y));
    std::fflush(stdout);
    return TRUE;
}

gboolean scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    const char* names[] = {"up", "down", "left", "right"};
    if (event->direction <= GDK_SCROLL_RIGHT) std::printf("scroll %s\n", names[event->direction]);
    else std::printf("scroll smooth %.1f %.1f\n", event->delta_x, event->delta_y);
    std::fflush(stdout);
    return TRUE;
}

GtkIMContext* input_method = nullptr;

void committed(GtkIMContext*, const gchar* text, gpointer) {
    std::printf("commit");
    for (const gchar* p = text; *p; p = g_utf8_next_char(p)) std::printf(" %x", g_utf8_get_char(p));
    std::printf("\n");
    std::fflush(stdout);
}

gboolean key(GtkWidget*, GdkEventKey* event, gpointer) {
    gtk_im_context_filter_keypress(input_method, event);
    std::printf("%s %x %x\n", event->type == GDK_KEY_PRESS ? "key-press" : "key-release",
                gdk_keyval_to_unicode(event->keyval), event->keyval);
    std::fflush(stdout);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    // Wayland unless GDK_BACKEND=x11 asks for an Xwayland client.
    gdk_set_allowed_backends("wayland,x11");
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wayland_test_client RRGGBB [WxH]\n");
        return 2;
    }
    const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
    red = double((rgb >> 16) & 0xff) / 255;
    green = double((rgb >> 8) & 0xff) / 255;
    blue = double(rgb & 0xff) / 255;

    // A window placed on a monitor that is already there: one that went full
    // screen on the newest monitor may be moved when yet another appears.
    int wanted_width = 0, wanted_height = 0;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &wanted_width, &wanted_height) != 2) {
        std::fprintf(stderr, "not a size: %s\n", argv[2]);
        return 2;
    }

    GdkDisplay* display = gdk_display_get_default();
    int rightmost = 0;
    GdkRectangle best{};
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        const bool of_size = area.width == wanted_width && area.height == wanted_height;
        if (i == 0 || (wanted_width ? of_size : area.x > best.x)) {
            best = area;
            rightmost = i;
        }
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK's own input method, as text fields use it: it also composes code point entry.
    input_method = gtk_im_context_simple_new();
    g_signal_connect(input_method, "commit", G_CALLBACK(committed), nullptr);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(draw), nullptr);
    g_signal_connect(window, "configure-event", G_CALLBACK(configured), nullptr);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(motion), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(button), nullptr);
    g_signal_connect(window, "button-release-event", G_CALLBACK(button), nullptr);
    g_signal_connect(window, "scroll-event", G_CALLBACK(scroll), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(key), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_window_fullscreen_on_monitor(GTK_WINDOW(window), gdk_display_get_default_screen(display), rightmost);
    gtk_widget_show(window);
    // Drawn again now and then, as a live desktop is: GNOME sometimes drops
    // the picture of a monitor's first moments and sends a picture only when
    // something changes, so a window that never changes could stay unseen.
    g_timeout_add(
        200,
        [](gpointer w) -> gboolean {
            GtkWidget* widget = GTK_WIDGET(w);
            announce_when_full(widget, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
            gtk_widget_queue_draw(widget);
            return G_SOURCE_CONTINUE;
        },
        window);
    gtk_im_context_set_client_window(input_method, gtk_widget_get_window(window));
    gtk_im_context_focus_in(input_method);
    gtk_main();
    return 0;
}
