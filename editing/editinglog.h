#pragma once

#include <QLoggingCategory>

// Messages of the editing library: language servers, large documents.
// Off by default; QT_LOGGING_RULES="corvala.editing=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcEditing)
