#include "platform/WindowCover.h"

#include <QGuiApplication>
#include <QRegion>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <memory>
#include <vector>

namespace {

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&free)>;

template <typename Reply> ReplyPointer<Reply> own(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &free);
}

// Works out from the windows stacked above whether they cover the window wholly. X reports a
// covered window by itself only for windows of the screen's own depth, never for a translucent
// one like the client's, which the server redirects; so this watches the root window's children
// on a connection of its own, which leaves the events Qt asked for alone.
class X11WindowCover final : public WindowCover {
public:
    X11WindowCover(xcb_connection_t *connection, int screen, xcb_window_t window, QObject *parent)
        : WindowCover(parent)
        , connection(connection)
        , window(window)
        , notifier(
              new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this))
        , settle(new QTimer(this))
    {
        root = rootOf(window);
        compositorSelection = internAtom("_NET_WM_CM_S" + QByteArray::number(screen));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        // Windows change in bursts (a window manager maps, moves and restacks a frame at once).
        settle->setSingleShot(true);
        settle->setInterval(50);
        connect(settle, &QTimer::timeout, this, &X11WindowCover::reconsider);
        connect(notifier, &QSocketNotifier::activated, this, &X11WindowCover::readEvents);
        reconsider();
    }

    ~X11WindowCover() override
    {
        delete notifier;
        xcb_disconnect(connection);
    }

private:
    xcb_window_t rootOf(xcb_window_t of) const
    {
        const auto tree =
            own(xcb_query_tree_reply(connection, xcb_query_tree(connection, of), nullptr));
        return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
    }

    xcb_atom_t internAtom(const QByteArray &name) const
    {
        const auto reply = own(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void readEvents()
    {
        const bool windowsChanged = takeEvents(xcb_poll_for_event);
        // A broken connection would wake the loop forever; the window then counts as uncovered.
        if (xcb_connection_has_error(connection)) {
            notifier->setEnabled(false);
            setCovered(false);
            return;
        }
        if (windowsChanged)
            settle->start();
    }

    // True when a window changed; an error (a window gone between two questions) changes nothing
    // by itself.
    bool takeEvents(xcb_generic_event_t *(*next)(xcb_connection_t *))
    {
        bool windowsChanged = false;
        while (xcb_generic_event_t *event = next(connection)) {
            windowsChanged = windowsChanged || event->response_type != 0;
            free(event);
        }
        return windowsChanged;
    }

    bool compositorRuns() const
    {
        const auto owner = own(xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, compositorSelection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The root's child that holds the window: the window manager's frame, or the window itself.
    xcb_window_t topLevelOf(xcb_window_t of) const
    {
        for (int depth = 0; depth < 16; ++depth) {
            const auto tree =
                own(xcb_query_tree_reply(connection, xcb_query_tree(connection, of), nullptr));
            if (!tree)
                return XCB_WINDOW_NONE;
            if (tree->parent == root)
                return of;
            of = tree->parent;
        }
        return XCB_WINDOW_NONE;
    }

    QRect geometryOf(xcb_get_geometry_reply_t *geometry) const
    {
        const int border = geometry->border_width;
        return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                     geometry->height + 2 * border);
    }

    void reconsider()
    {
        if (compositorSelection == XCB_ATOM_NONE || compositorRuns()) {
            setCovered(false);
            return;
        }
        const xcb_window_t topLevel = topLevelOf(window);
        const auto tree =
            own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        const auto ownGeometry = own(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, topLevel), nullptr));
        if (topLevel == XCB_WINDOW_NONE || !tree || !ownGeometry) {
            setCovered(false);
            return;
        }
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        int position = 0;
        while (position < count && children[position] != topLevel)
            ++position;
        // Asked all at once, answered in one round trip.
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        for (int index = position + 1; index < count; ++index) {
            attributes.push_back(xcb_get_window_attributes(connection, children[index]));
            geometries.push_back(xcb_get_geometry(connection, children[index]));
        }
        QRegion uncovered(geometryOf(ownGeometry.get()));
        for (size_t index = 0; index < attributes.size(); ++index) {
            const auto attribute =
                own(xcb_get_window_attributes_reply(connection, attributes[index], nullptr));
            const auto geometry =
                own(xcb_get_geometry_reply(connection, geometries[index], nullptr));
            if (attribute && geometry && attribute->map_state == XCB_MAP_STATE_VIEWABLE &&
                attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
                uncovered -= geometryOf(geometry.get());
        }
        setCovered(position < count && uncovered.isEmpty());
        // Events that came while the replies were awaited wait in xcb's queue, where the socket
        // no longer tells of them.
        if (takeEvents(xcb_poll_for_queued_event))
            settle->start();
    }

    xcb_connection_t *connection;
    xcb_window_t window;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t compositorSelection = XCB_ATOM_NONE;
    QSocketNotifier *notifier;
    QTimer *settle;
};

} // namespace

WindowCover *WindowCover::watch(QWindow *window, QObject *parent)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window)
        return new WindowCover(parent);
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return new WindowCover(parent);
    }
    return new X11WindowCover(connection, screen, xcb_window_t(window->winId()), parent);
}
