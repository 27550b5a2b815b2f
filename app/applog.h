#pragma once

#include <QLoggingCategory>

// Messages of the app library: files that could not be written, settings that could not be saved.
// Off by default; QT_LOGGING_RULES="corvala.app=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
