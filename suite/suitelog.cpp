#include "suite/suitelog.h"

// Only critical messages are on by default, and the library writes none.
Q_LOGGING_CATEGORY(lcSuite, "corvala.suite", QtCriticalMsg)
