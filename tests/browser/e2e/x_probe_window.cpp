// A plain X window of one colour for the end-to-end test: placed at a given
// spot of the root window, focused, and reporting on standard output, one
// line each, the clicks ("button B X Y", root coordinates) and typed keys
// ("key KEYSYM TEXT") it receives. Runs until standard input closes. An
// optional last argument names a cursor-font shape (a number) that the
// pointer takes over the window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

int usage() {
    std::fprintf(stderr, "usage: x_probe_window X Y WIDTH HEIGHT RRGGBB [CURSOR_SHAPE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) return usage();
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const unsigned long rgb = std::strtoul(argv[5], nullptr, 16);
    if (width <= 0 || height <= 0) return usage();

    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "x_probe_window: cannot open the display\n");
        return 1;
    }
    Display* d = display.get();
    const int screen = DefaultScreen(d);
    // Override-redirect: no window manager runs on the test server, and none may move it.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb;  // 24-bit TrueColor: the pixel is the colour
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | KeyPressMask | StructureNotifyMask | ExposureMask;
    const Window window = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                                        &attributes);
    if (argc == 7) XDefineCursor(d, window, XCreateFontCursor(d, static_cast<unsigned>(std::atoi(argv[6]))));
    XMapRaised(d, window);
    XSync(d, False);

    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MapNotify) {
                XSetInputFocus(d, window, RevertToParent, CurrentTime);
                XSync(d, False);
                std::printf("mapped\n");
            } else if (event.type == ButtonPress) {
                std::printf("button %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
            } else if (event.type == KeyPress) {
                char text[16] = {};
                KeySym keysym = NoSymbol;
                const int n = XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr);
                const char* name = XKeysymToString(keysym);
                std::printf("key %s %.*s\n", name ? name : "?", n, text);
            }
            std::fflush(stdout);
        }
        if (poll(fds, 2, -1) < 0) break;
        if (fds[1].revents != 0) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
    }
    XDestroyWindow(d, window);
    return 0;
}
