#pragma once

#include <QLoggingCategory>

// Messages of the photo library: images that could not be read or written.
// Off by default; QT_LOGGING_RULES="corvala.photo=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcPhoto)
