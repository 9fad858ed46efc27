/*
 * Turns groups of commands into a popup menu that deletes itself, and has each entry post its
 * command to the application's event loop instead of running it inside the click.
 */
#include "widgets/editor/tile_menu.h"

#include <QApplication>
#include <QMenu>

#include "widgets/controls/icons.h"

namespace tilora {

QMenu* TileMenu::build(const std::vector<TileCommandGroup>& groups, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("tileMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const TileCommandGroup& group : groups) {
        if (group.empty())
            continue;
        // Tests the menu rather than the group's position, so groups A, empty, B give one
        // separator and a leading empty group gives none.
        if (!menu->isEmpty())
            menu->addSeparator();
        for (const TileCommand& command : group) {
            QAction* action = command.icon.isEmpty()
                                  ? menu->addAction(command.text)
                                  : menu->addAction(icons::get(command.icon), command.text);
            action->setEnabled(command.enabled);
            // Queued: a command may take the tile (and so this menu's parent) off the page.
            QObject::connect(action, &QAction::triggered, menu, [run = command.run] {
                // Calling an empty std::function would throw. The call is posted to qApp because
                // the menu may already be gone when it runs.
                if (run)
                    QMetaObject::invokeMethod(
                        qApp, [run] { run(); }, Qt::QueuedConnection);
            });
        }
    }
    return menu;
}

}  // namespace tilora
