#include "editorwindow/editorwindowlog.h"

// Only critical messages are on by default, and the library writes none.
Q_LOGGING_CATEGORY(lcEditorWindow, "corvala.editorwindow", QtCriticalMsg)
