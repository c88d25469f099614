// A small X11 client for the window tests: what a desktop does to a window.
//
//   x11_probe grab WINDOW OUT.ppm     the window's pixels as the server shows them
//   x11_probe close WINDOW            the close button (WM_DELETE_WINDOW)
//   x11_probe clipboard FILE          owns the clipboard with FILE's text until killed
//   x11_probe copied                  prints the clipboard's text
//
// WINDOW is a window id as xdotool prints it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Writes the window's pixels as a binary PPM, row by row from the top. Gives 0 when the file was
// written out and closed, and 1 when the window, its image or the file cannot be had.
int grab(Display* d, Window w, const char* out) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    // The server can only give the pixels of a window that is mapped and lies within the screen;
    // otherwise the request is an X error.
    XImage* image =
        XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return 1;
    std::FILE* f = std::fopen(out, "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            // The fixed shifts rely on a visual with red in bits 16 to 23, green in 8 to 15 and
            // blue in 0 to 7: the pixel 0x336699 gives the bytes 33, 66, 99.
            unsigned long p = XGetPixel(image, x, y);
            unsigned char rgb[3] = {(unsigned char)((p & image->red_mask) >> 16),
                                    (unsigned char)((p & image->green_mask) >> 8),
                                    (unsigned char)(p & image->blue_mask)};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    XDestroyImage(image);
    // Closing writes out what is still buffered, so a full disk may show only here.
    return std::fclose(f) == 0 ? 0 : 1;
}

// Sends the message a window manager sends for the close button. The window is asked, not
// destroyed, and 0 means that the request was sent, not that the window closed.
int close_window(Display* d, Window w) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes the data the longs in l[], which holds the protocol's atom and then a time.
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window, whatever events it
    // has selected.
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
}

// An X server does not store clipboard text; the owner answers every request for it. Hence the
// loop without an end: the function returns only if it cannot become the owner.
int serve_clipboard(Display* d, const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string data = text.str();
    // Never mapped: it exists to own the selection and to receive the requests.
    Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom targets = XInternAtom(d, "TARGETS", False);
    XSetSelectionOwner(d, clipboard, owner, CurrentTime);
    XSync(d, False);
    // Setting the owner reports no result, so the server is asked who owns the selection now.
    if (XGetSelectionOwner(d, clipboard) != owner) return 1;
    // Printed once requests can be answered, and flushed because output to a pipe would otherwise
    // stay in the buffer while a script waits for it.
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionRequest) continue;
        XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply;
        std::memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // Old clients may name no property; by convention the target's name then serves as the
        // property.
        reply.xselection.property = r.property ? r.property : r.target;
        if (r.target == targets) {
            // Must agree with the targets answered below, and with the count of 3 passed on. Atoms
            // are longs, which is how Xlib takes items of format 32.
            Atom offered[] = {targets, utf8, XA_STRING};
            XChangeProperty(d, r.requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offered), 3);
        } else if (r.target == utf8 || r.target == XA_STRING) {
            XChangeProperty(d, r.requestor, reply.xselection.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        } else {
            // No property in the reply tells the requestor that the conversion is refused.
            reply.xselection.property = None;
        }
        // Sent after the property is written, because the requestor reads it as soon as this
        // arrives.
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
    }
}

// Asks the clipboard's owner to put its text in a property of a window made here, waits for the
// notice, then prints the property. With no owner the server itself sends a notice without a
// property, which gives 1.
int print_clipboard(Display* d) {
    Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom into = XInternAtom(d, "X11_PROBE_COPIED", False);
    XConvertSelection(d, clipboard, utf8, into, me, CurrentTime);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionNotify) continue;
        if (e.xselection.property == None) return 1;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 4 MiB is fetched.
        XGetWindowProperty(d, me, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data) {
            std::fwrite(data, 1, count, stdout);
            XFree(data);
        }
        return 0;
    }
}

}  // namespace

// Exits with 0 on success, 1 when the display or the command fails, and 2 when the command or its
// argument count does not fit.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: x11_probe grab WINDOW OUT.ppm | close WINDOW | clipboard FILE"
                     " | copied\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11_probe: cannot open the display\n");
        return 1;
    }
    const std::string command = argv[1];
    int status = 2;
    // Base 0 lets the window id be decimal or hexadecimal: 20971523 and 0x1400003 are the same
    // window.
    if (command == "grab" && argc == 4)
        status = grab(d, Window(std::strtoul(argv[2], nullptr, 0)), argv[3]);
    else if (command == "copied")
        status = print_clipboard(d);
    else if (command == "close" && argc == 3)
        status = close_window(d, Window(std::strtoul(argv[2], nullptr, 0)));
    else if (command == "clipboard" && argc == 3)
        status = serve_clipboard(d, argv[2]);
    XCloseDisplay(d);
    return status;
}
