#pragma once

#include <QLoggingCategory>

// Messages of the editor window library: gpg and the programs it runs that
// failed, with their own words.
// Off by default; QT_LOGGING_RULES="corvala.editorwindow=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcEditorWindow)
