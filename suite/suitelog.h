#pragma once

#include <QLoggingCategory>

// Messages of the suite library: documents that could not be opened or saved.
// Off by default; QT_LOGGING_RULES="corvala.suite=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcSuite)
