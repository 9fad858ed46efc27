#include "host/host_window_decorations.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "host/badge_placement.h"
#include "l10n/app_localizations.h"

namespace tilora {

QString HostWindowDecorations::noticeText() {
    const QLocale chosen;
    return lookupAppLocalizations(isSupported(chosen) ? chosen : QLocale(QLocale::English))
        ->freewareNotice();
}

const QString& HostWindowDecorations::windowTitle() {
    static const QString title = QStringLiteral("Tilora");
    return title;
}

HostWindowDecorations::HostWindowDecorations(QWidget* mainWindow, HostPlatform& platform)
    : QObject(mainWindow), _window(mainWindow), _platform(platform) {
    _platform.setThemeChangedHandler([this] {
        applySystemTheme();
        placeBadge();
    });
    _window->installEventFilter(this);
    applySystemTheme();
    if (_window->isVisible()) {
        showBadge();
    }
}

HostWindowDecorations::~HostWindowDecorations() {
    _platform.setThemeChangedHandler({});
    if (_window) {
        _window->removeEventFilter(this);
    }
    _platform.destroyBadge();
}

WindowGeometry HostWindowDecorations::applyInitialGeometry(QWidget& window,
                                                           const HostPlatform& platform,
                                                           QPoint origin, QSize size) {
    const double scale = platform.monitorScale(origin);
    const WindowGeometry physical =
        scaleWindowGeometry(origin.x(), origin.y(), size.width(), size.height(), scale);
    // Qt positions in logical units and multiplies by the same factor on the way to the screen.
    const auto logical = [scale](int value) {
        return static_cast<int>(std::lround(value / scale));
    };
    window.move(logical(physical.x), logical(physical.y));
    window.resize(logical(physical.width), logical(physical.height));
    return physical;
}

void HostWindowDecorations::applySystemTheme() {
    if (_window) {
        _platform.setTitleBarDark(*_window, _platform.prefersDarkTheme());
    }
}

void HostWindowDecorations::showBadge() {
    if (!_window) {
        return;
    }
    if (!_platform.hasBadge()) {
        // Without a badge window the program simply runs without the notice.
        _platform.createBadge(*_window, noticeText());
    }
    _followScreenChanges();
    placeBadge();
}

void HostWindowDecorations::placeBadge() {
    _placementPending = false;
    if (!_window || !_platform.hasBadge()) {
        return;
    }
    if (!_window->isVisible() || _window->isMinimized()) {
        _platform.hideBadge();
        return;
    }
    const int dpi = _platform.windowDpi(*_window);
    const BadgeMetrics metrics = _platform.systemMetrics(*_window, dpi);
    if (metrics.captionHeight <= 0) {
        // No title bar (undecorated, or the window manager has not framed the window yet).
        _platform.hideBadge();
        return;
    }
    if (_badgeFontDpi != dpi) {
        _badgeFont = _platform.captionFont(metrics);
        _badgeFontDpi = dpi;
        _platform.setBadgeFont(_badgeFont);
    }
    const QSize title = _platform.measureText(_badgeFont, windowTitle(), dpi);
    const QSize notice = _platform.measureText(_badgeFont, noticeText(), dpi);
    const auto box = tilora::placeBadge(metrics, _platform.windowRect(*_window),
                                        {title.width(), notice.width(), notice.height()});
    if (box) {
        _platform.showBadge(*box);
    } else {
        _platform.hideBadge();
    }
}

bool HostWindowDecorations::eventFilter(QObject* watched, QEvent* event) {
    if (_window && watched == _window->windowHandle() && watched != _window) {
        // The window manager's frame, and with it the title bar, is known once the window is
        // exposed; the widget itself hears nothing of it.
        if (event->type() == QEvent::Expose) {
            _schedulePlacement();
        }
        return false;
    }
    if (watched != _window) {
        return false;
    }
    switch (event->type()) {
        case QEvent::WinIdChange:
            // A new native window has none of the old one's properties.
            applySystemTheme();
            _screenTracked = false;
            break;
        case QEvent::Show:
            // The native window exists now and is not mapped yet, so the window manager sees the
            // theme before it draws the first frame.
            applySystemTheme();
            showBadge();
            // The frame extents arrive from the window manager after mapping.
            _schedulePlacement();
            break;
        case QEvent::Hide:
            _platform.hideBadge();
            break;
        case QEvent::LanguageChange:
            // The badge is made with its text: a new language needs a new badge.
            if (_platform.hasBadge()) {
                _platform.destroyBadge();
                showBadge();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        case QEvent::ScreenChangeInternal:
        case QEvent::StyleChange:
            placeBadge();
            break;
        default:
            break;
    }
    return false;
}

void HostWindowDecorations::_followScreenChanges() {
    QWindow* handle = _window ? _window->windowHandle() : nullptr;
    if (!handle || _screenTracked) {
        return;
    }
    _screenTracked = true;
    handle->installEventFilter(this);
    connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
        if (screen) {
            connect(screen, &QScreen::physicalDotsPerInchChanged, this,
                    &HostWindowDecorations::_schedulePlacement, Qt::UniqueConnection);
        }
        _schedulePlacement();
    });
    if (QScreen* screen = handle->screen()) {
        connect(screen, &QScreen::physicalDotsPerInchChanged, this,
                &HostWindowDecorations::_schedulePlacement, Qt::UniqueConnection);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                &HostWindowDecorations::_schedulePlacement, Qt::UniqueConnection);
    }
}

void HostWindowDecorations::_schedulePlacement() {
    if (_placementPending) {
        return;
    }
    _placementPending = true;
    QTimer::singleShot(0, this, [this] {
        if (_placementPending) {
            placeBadge();
        }
    });
}

}  // namespace tilora
