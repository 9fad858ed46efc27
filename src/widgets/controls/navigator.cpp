#include "widgets/controls/navigator.h"

namespace tilora {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    setObjectName("navigator");
}

Navigator* Navigator::of(const QWidget* widget) {
    for (const QObject* o = widget; o; o = o->parent()) {
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QObject*>(o)))
            return nav;
    }
    return nullptr;
}

void Navigator::push(Screen* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    emit stackChanged();
}

void Navigator::pop(Screen* screen) {
    const int index = indexOf(screen);
    if (index <= 0)
        return;
    while (count() > index) {
        auto* top = static_cast<Screen*>(widget(count() - 1));
        emit top->closing();
        removeWidget(top);
        top->deleteLater();
    }
    setCurrentIndex(count() - 1);
    emit stackChanged();
}

void Navigator::requestBack(Screen* screen) {
    if (contains(screen) && screen->onBackRequested())
        pop(screen);
}

Screen* Navigator::top() const {
    return count() ? static_cast<Screen*>(widget(count() - 1)) : nullptr;
}

bool Navigator::contains(const Screen* screen) const {
    return screen && indexOf(const_cast<Screen*>(screen)) >= 0;
}

}  // namespace tilora
