/*
 * Creates the pool on first use; later calls share it.
 */
#include "platform/background_pool.h"

#include <QThreadPool>

namespace tilora {

QThreadPool& backgroundPool() {
    static QThreadPool pool;
    return pool;
}

}  // namespace tilora
