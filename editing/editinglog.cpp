#include "editing/editinglog.h"

// Only critical messages are on by default, and the library writes none.
Q_LOGGING_CATEGORY(lcEditing, "corvala.editing", QtCriticalMsg)
