// A stand-in for the menu bar's status area on an X display that has no system tray (Xvfb).
// It takes the display's system-tray selection, so that applications find a tray, and docks the
// icons they hand it into a strip at the screen's top right (XEmbed, horizontal).
//
//   DISPLAY=:N tray_host      prints "tray ready" once it holds the selection, then "icons N"
//                             whenever an icon comes or goes; ends on SIGTERM/SIGINT, when
//                             another tray takes over, or with the display.

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>

namespace {

// Runs a minimal system tray as an X client with one strip window. main connects, builds a Tray,
// lets it claim the selection and then feeds it events until a signal, a takeover or a lost
// connection ends the loop. A dock request adds an icon's window to m_icons, and a destroy or
// reparent notice takes it out; both then lay out the strip again and print the new count. An
// icon's index in m_icons decides its place in the strip, so the two must change together.
constexpr int kIconSize = 22;
constexpr uint32_t kRequestDock = 0;
constexpr uint32_t kXembedEmbeddedNotify = 0;
constexpr uint32_t kXembedVersion = 0;

// Set by the signal handler, and by main when the tray gives up. A handler may write this type
// while the loop reads it.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

// Creates the atom if the display does not have it yet. Waits for the server's answer and returns
// XCB_ATOM_NONE if none comes, as when the connection is lost.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Screens can be reached only through an iterator, so this counts up from 0. Null if the display
// has too few, such as number 1 on a display with one screen.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == number) {
            return it.data;
        }
    }
    return nullptr;
}

// `to` receives the event, `about` is the window named inside it. With a mask of 0 the event goes
// to the client that created `to`, otherwise to the clients that selected those events on it. It
// is only queued, so a flush must follow.
void sendClientMessage(xcb_connection_t* c, xcb_window_t to, xcb_window_t about, xcb_atom_t type,
                       const uint32_t (&data)[5], uint32_t mask) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&event));
}

// Borrows the connection and the screen, which must stay valid while it is used. claim has to
// succeed before events are passed to handle. There is no destructor: the strip goes when main
// disconnects.
class Tray {
public:
    // Makes the strip but leaves it unmapped, and sets its properties before claim, so that a
    // client that finds the tray can already read them.
    Tray(xcb_connection_t* c, xcb_screen_t* screen, int screenNumber) : m_c(c), m_screen(screen) {
        m_selection = atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
        m_opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
        m_manager = atom(c, "MANAGER");
        m_xembed = atom(c, "_XEMBED");
        m_window = xcb_generate_id(c);
        // The values follow the order of their mask bits, lowest first, as the protocol demands.
        // Override-redirect keeps a window manager from placing or framing the strip; the
        // substructure events report icons that are destroyed or moved away.
        const uint32_t values[] = {screen->black_pixel, 1,
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, kIconSize, kIconSize, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const uint32_t horizontal = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom(c, "_NET_SYSTEM_TRAY_ORIENTATION"),
                            XCB_ATOM_CARDINAL, 32, 1, &horizontal);
        const uint32_t visual = screen->root_visual;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom(c, "_NET_SYSTEM_TRAY_VISUAL"),
                            XCB_ATOM_VISUALID, 32, 1, &visual);
    }

    /// Takes the selection and tells the clients already waiting for a tray.
    bool claim() {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const bool taken = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        if (taken) {
            std::fprintf(stderr, "tray_host: the display already has a system tray\n");
            return false;
        }
        xcb_set_selection_owner(m_c, m_window, m_selection, XCB_CURRENT_TIME);
        // Setting the owner brings no reply, so the server is asked again whether the strip really
        // holds the selection.
        owner = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const bool ours = owner && owner->owner == m_window;
        std::free(owner);
        if (!ours) {
            std::fprintf(stderr, "tray_host: could not take the system-tray selection\n");
            return false;
        }
        // Clients waiting for a tray listen on the root window; the message names the selection
        // and its new owner.
        const uint32_t data[5] = {XCB_CURRENT_TIME, m_selection, m_window, 0, 0};
        sendClientMessage(m_c, m_screen->root, m_screen->root, m_manager, data, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        xcb_flush(m_c);
        return true;
    }

    /// False once the tray should end.
    bool handle(xcb_generic_event_t* event) {
        // The top bit marks events sent by a client, as dock requests are; left in place, it would
        // keep them from matching a case.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == m_opcode && message->format == 32 && message->data.data32[1] == kRequestDock) {
                dock(message->data.data32[2], message->data.data32[0]);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY:
            // A docked icon's end is reported twice, through its own event mask and through the
            // strip's. undock ignores the second notice, as it does windows that were never
            // docked.
            undock(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
        case XCB_REPARENT_NOTIFY: {
            const auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            // The reparenting done by dock is reported here too, with the strip as the new parent,
            // and must not remove the icon.
            if (reparent->parent != m_window) {
                undock(reparent->window);
            }
            break;
        }
        case XCB_SELECTION_CLEAR:
            std::fprintf(stderr, "tray_host: another system tray took over\n");
            return false;
        default:
            break;
        }
        return true;
    }

private:
    void dock(xcb_window_t icon, uint32_t time) {
        if (icon == XCB_WINDOW_NONE || std::find(m_icons.begin(), m_icons.end(), icon) != m_icons.end()) {
            return;
        }
        // An icon whose client has gone before its request was read is not docked: it would stay
        // counted, since no destroy notice would ever come for it.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // The checked request waits for the server, and an error means the icon cannot be watched.
        // It comes before the reparenting so that the icon's end is noticed from here on.
        if (xcb_generic_error_t* error =
                xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, icon, XCB_CW_EVENT_MASK, &mask))) {
            std::free(error);
            return;
        }
        // The next free place, counted before the icon joins m_icons: with two icons docked, the
        // third goes to x = 44.
        xcb_reparent_window(m_c, icon, m_window, static_cast<int16_t>(m_icons.size() * kIconSize), 0);
        const uint32_t size[] = {kIconSize, kIconSize};
        xcb_configure_window(m_c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(m_c, icon);
        // Tells the icon's client that it is now embedded, and in which window.
        const uint32_t data[5] = {time, kXembedEmbeddedNotify, 0, m_window, kXembedVersion};
        sendClientMessage(m_c, icon, icon, m_xembed, data, XCB_EVENT_MASK_NO_EVENT);
        m_icons.push_back(icon);
        layout();
        report();
    }

    void undock(xcb_window_t icon) {
        const auto it = std::find(m_icons.begin(), m_icons.end(), icon);
        if (it == m_icons.end()) {
            return;
        }
        m_icons.erase(it);
        // Closes the gap: with icons at 0, 22 and 44, removing the first moves the others to 0 and
        // 22.
        for (size_t i = 0; i < m_icons.size(); ++i) {
            const uint32_t x[] = {static_cast<uint32_t>(i * kIconSize), 0};
            xcb_configure_window(m_c, m_icons[i], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, x);
        }
        layout();
        report();
    }

    void report() const {
        std::printf("icons %zu\n", m_icons.size());
        // Without the flush, a reader on a pipe would not see the count until the buffer filled.
        std::fflush(stdout);
    }

    // The strip is as wide as its icons, at the screen's top right; hidden while it holds none.
    void layout() {
        // X allows no window of zero width, so an empty strip is unmapped instead of shrunk.
        if (m_icons.empty()) {
            xcb_unmap_window(m_c, m_window);
        } else {
            // Three icons make 66 pixels, so on a screen 1280 wide the strip starts at x = 1214.
            const uint32_t width = static_cast<uint32_t>(m_icons.size()) * kIconSize;
            const uint32_t geometry[] = {m_screen->width_in_pixels - width, 0, width, kIconSize};
            xcb_configure_window(m_c, m_window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 geometry);
            xcb_map_window(m_c, m_window);
        }
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
    xcb_atom_t m_xembed = XCB_ATOM_NONE;
    // The docked windows from left to right, without duplicates.
    std::vector<xcb_window_t> m_icons;
};

} // namespace

int main() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object still has to be released.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "tray_host: cannot open the display \"%s\"\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        xcb_disconnect(c);
        return 1;
    }
    xcb_screen_t* screen = screenOf(c, screenNumber);
    if (!screen) {
        std::fprintf(stderr, "tray_host: the display has no screen %d\n", screenNumber);
        xcb_disconnect(c);
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    Tray tray(c, screen, screenNumber);
    if (!tray.claim()) {
        xcb_disconnect(c);
        return 1;
    }
    std::printf("tray ready\n");
    std::fflush(stdout);

    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!g_stop) {
        // Empties the queue before waiting: replies read during handle can bring events into the
        // library's queue, and poll on the socket would not wake for those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool goOn = tray.handle(event);
            std::free(event);
            if (!goOn) {
                // break leaves only the inner loop; the flag ends the outer one as well.
                g_stop = 1;
                break;
            }
        }
        // xcb_poll_for_event returns null for an empty queue and for a broken connection alike, so
        // the two are told apart here.
        if (xcb_connection_has_error(c)) {
            break; // the display has ended
        }
        // Sends what is queued before sleeping. The wait is at most 200 ms, so a signal that lands
        // between the test of g_stop and poll is still noticed soon.
        xcb_flush(c);
        (void)poll(&fd, 1, 200);
    }
    // Closing the connection makes the server destroy the strip, which also gives up the
    // selection.
    xcb_disconnect(c);
    return 0;
}
