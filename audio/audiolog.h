#pragma once

#include <QLoggingCategory>

// Messages of the audio library: recordings and dictation that failed, with the speech program's own words.
// Off by default; QT_LOGGING_RULES="corvala.audio=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
