#include "app/applog.h"

// Only critical messages are on by default, and the library writes none.
Q_LOGGING_CATEGORY(lcApp, "corvala.app", QtCriticalMsg)
