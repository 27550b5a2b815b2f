#include "audio/audiolog.h"

// Only critical messages are on by default, and the library writes none.
Q_LOGGING_CATEGORY(lcAudio, "corvala.audio", QtCriticalMsg)
