/*
 * Registers both resource collections on the first call; the static initialiser makes repeated
 * calls do nothing.
 */
#include "resources/resources.h"

#include <QtCore/qglobal.h>

static void initIconResources() { Q_INIT_RESOURCE(icons); }
static void initBrandResources() { Q_INIT_RESOURCE(brand); }

void initCorvalaResources()
{
    static const bool done = [] {
        initIconResources();
        initBrandResources();
        return true;
    }();
    Q_UNUSED(done);
}
