#include "app/ui/QraResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be called from the global namespace.
static void RegisterQraResources()
{
    Q_INIT_RESOURCE(qra);
}

void InitQraResources()
{
    static const bool registered = (RegisterQraResources(), true);
    (void)registered;
}
