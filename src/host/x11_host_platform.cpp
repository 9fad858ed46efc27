#include "host/x11_host_platform.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace tilora {

namespace {

#if QT_CONFIG(xcb)
xcb_connection_t* x11Connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The child of the root window that holds `window`: the window manager's frame around it, or the
// window itself where nothing reparents it.
xcb_window_t topLevelAncestor(xcb_connection_t* connection, xcb_window_t window) {
    xcb_window_t current = window;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (!tree) {
            break;
        }
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) {
            break;
        }
        current = parent;
    }
    return current;
}
#endif

int scaled(double logical, double factor) {
    return static_cast<int>(std::lround(logical * factor));
}

}  // namespace

// Sees the X events Qt receives; the frame's structure events arrive there once selected.
class X11HostPlatform::FrameWatcher final : public QAbstractNativeEventFilter {
  public:
    explicit FrameWatcher(X11HostPlatform& platform) : _platform(platform) {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
    ~FrameWatcher() override {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#if QT_CONFIG(xcb)
        if (type != "xcb_generic_event_t" || !_platform._frame) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
            case XCB_CONFIGURE_NOTIFY:
                if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window ==
                    _platform._frame) {
                    _platform._frameRestacked();
                }
                break;
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window ==
                    _platform._frame) {
                    _platform._frameMapped(true);
                }
                break;
            case XCB_UNMAP_NOTIFY:
                if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window ==
                    _platform._frame) {
                    _platform._frameMapped(false);
                }
                break;
            default:
                break;
        }
#else
        (void)type;
        (void)message;
#endif
        return false;
    }

  private:
    X11HostPlatform& _platform;
};

X11HostPlatform::X11HostPlatform() : X11HostPlatform(SystemColorScheme::Sources{}) {}

X11HostPlatform::X11HostPlatform(const SystemColorScheme::Sources& themeSources)
    : _colorScheme(themeSources) {
    QObject::connect(&_colorScheme, &SystemColorScheme::changed, &_colorScheme, [this](bool) {
        if (_themeChanged) {
            _themeChanged();
        }
    });
}

X11HostPlatform::~X11HostPlatform() {
    destroyBadge();
}

int X11HostPlatform::windowDpi(const QWidget& window) const {
    return static_cast<int>(std::lround(96.0 * window.devicePixelRatioF()));
}

double X11HostPlatform::monitorScale(QPoint origin) const {
    QScreen* screen = QGuiApplication::screenAt(origin);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->devicePixelRatio() : 1.0;
}

BadgeMetrics X11HostPlatform::systemMetrics(const QWidget& window, int dpi) const {
    // The window manager draws the title bar into the top frame extent, below a border as thick as
    // the side ones. The bottom extent is no guide: some window managers put a grip there.
    const QWindow* handle = window.windowHandle();
    const QMargins margins = handle ? handle->frameMargins() : QMargins();
    const double factor = dpi / 96.0;
    BadgeMetrics metrics;
    metrics.dpi = dpi;
    metrics.frameX = scaled(margins.left(), factor);
    metrics.frameY = metrics.frameX;
    metrics.captionHeight = std::max(0, scaled(margins.top(), factor) - metrics.frameY);
    // X11 window managers draw the window icon and the buttons as squares of the caption's height.
    metrics.smallIconWidth = metrics.captionHeight;
    metrics.captionButtonWidth = metrics.captionHeight;
    return metrics;
}

QFont X11HostPlatform::captionFont(const BadgeMetrics& metrics) const {
    // Qt's fonts are sized in logical units and follow the scale by themselves. Window managers
    // draw their titles in fonts of their own themes, often smaller than the desktop's; the badge
    // shrinks its font until it fits into the caption with its margins.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    const double factor = metrics.dpi / 96.0;
    const double room = (metrics.captionHeight - 2 * badgeMargins(metrics.dpi).vertical) / factor;
    const double height = QFontMetricsF(font).height();
    if (metrics.captionHeight > 0 && height > room && room > 0) {
        const double pixels =
            font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        font.setPixelSize(std::max(6, static_cast<int>(pixels * room / height)));
    }
    return font;
}

QSize X11HostPlatform::measureText(const QFont& font, const QString& text, int dpi) const {
    const QFontMetricsF metrics(font);
    const double factor = dpi / 96.0;
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text) * factor)),
            static_cast<int>(std::ceil(metrics.height() * factor))};
}

ScreenRect X11HostPlatform::windowRect(const QWidget& window) const {
    const QRect frame = window.frameGeometry();
    const double factor = window.devicePixelRatioF();
    return {scaled(frame.left(), factor), scaled(frame.top(), factor),
            scaled(frame.left() + frame.width(), factor),
            scaled(frame.top() + frame.height(), factor)};
}

bool X11HostPlatform::prefersDarkTheme() const {
    return _colorScheme.prefersDark();
}

void X11HostPlatform::setThemeChangedHandler(std::function<void()> handler) {
    _themeChanged = std::move(handler);
}

void X11HostPlatform::setTitleBarDark(QWidget& window, bool dark) {
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    // Window managers that draw GTK-style title bars pick their dark or light variant from this
    // property, as they do for GTK's own windows.
    const xcb_atom_t property = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) {
        return;
    }
    const char* variant = dark ? "dark" : "light";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), property, utf8, 8,
                        static_cast<uint32_t>(std::strlen(variant)), variant);
    xcb_flush(connection);
#else
    (void)window;
    (void)dark;
#endif
}

bool X11HostPlatform::createBadge(QWidget& owner, const QString& text) {
    if (_badge) {
        return true;
    }
    _owner = &owner;
    _badge = new TitleBadge(&owner, text);
    return true;
}

void X11HostPlatform::setBadgeFont(const QFont& font) {
    if (_badge) {
        _badge->setTextFont(font);
    }
}

void X11HostPlatform::showBadge(const BadgeBox& box) {
    if (!_badge || !_owner) {
        return;
    }
    const double factor = _owner->devicePixelRatioF();
    const QRect logical(static_cast<int>(std::lround(box.x / factor)),
                        static_cast<int>(std::lround(box.y / factor)),
                        static_cast<int>(std::lround(box.width / factor)),
                        static_cast<int>(std::lround(box.height / factor)));
    if (_badge->geometry() != logical) {
        _badge->setGeometry(logical);
    }
    _badgeWanted = true;
    _watchFrame();
    if (!_frameIsMapped) {
        // The frame is not on screen (another workspace): the badge comes back with it.
        _badge->hide();
        return;
    }
    if (!_badge->isVisible()) {
        _badge->show();
    }
    _stackBadgeAboveOwner();
}

void X11HostPlatform::hideBadge() {
    _badgeWanted = false;
    if (_badge) {
        _badge->hide();
    }
}

void X11HostPlatform::_watchFrame() {
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection || !_owner || !_owner->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    const auto own = static_cast<xcb_window_t>(_owner->winId());
    const xcb_window_t frame = topLevelAncestor(connection, own);
    // Without a window manager there is no frame to follow; the owner's own event mask is Qt's.
    if (frame == own || frame == _frame) {
        return;
    }
    if (!_frameWatcher) {
        _frameWatcher = std::make_unique<FrameWatcher>(*this);
    }
    // Event masks are kept per client: this adds ours on the window manager's frame and leaves
    // the window manager's own alone.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, frame, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    _frame = frame;
    _frameIsMapped = true;
#endif
}

void X11HostPlatform::_frameRestacked() {
    if (_badge && _badgeWanted && _frameIsMapped && _badge->isVisible()) {
        _stackBadgeAboveOwner();
    }
}

void X11HostPlatform::_frameMapped(bool mapped) {
    _frameIsMapped = mapped;
    if (!_badge || !_badgeWanted) {
        return;
    }
    if (!mapped) {
        _badge->hide();
        return;
    }
    _badge->show();
    _stackBadgeAboveOwner();
}

void X11HostPlatform::destroyBadge() {
    _frameWatcher.reset();
    _frame = 0;
    _badgeWanted = false;
    delete _badge.data();
    _badge.clear();
}

void X11HostPlatform::_stackBadgeAboveOwner() {
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection || !_owner || !_owner->testAttribute(Qt::WA_WState_Created)) {
        _badge->raise();
        return;
    }
    // Directly above the owner's frame rather than above everything, so that other programs'
    // windows that cover the main window cover its badge too.
    const uint32_t values[] = {
        topLevelAncestor(connection, static_cast<xcb_window_t>(_owner->winId())),
        XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection, static_cast<xcb_window_t>(_badge->winId()),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(connection);
#else
    _badge->raise();
#endif
}

}  // namespace tilora
