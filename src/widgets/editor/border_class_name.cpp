/*
 * Translates the name only while both id and name match the default class, so a renamed default
 * keeps its new name.
 */
#include "widgets/editor/border_class_name.h"

#include "l10n/app_localizations.h"

namespace tilora {

QString BorderClassName::of(const BorderClass& cls) {
    const BorderClass stock = BorderClass::defaultClass();
    if (cls.id == stock.id && cls.name == stock.name)
        return AppLocalizations::of().defaultClassName();
    return QString::fromStdString(cls.name);
}

}  // namespace tilora
