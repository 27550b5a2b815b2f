#include "photo/photolog.h"

// Only critical messages are on by default, and the library writes none.
Q_LOGGING_CATEGORY(lcPhoto, "corvala.photo", QtCriticalMsg)
