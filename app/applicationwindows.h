#pragma once

#include "app/startup.h"

// The real windows of the suite for the launcher: the text editor window,
// the suite window in its three modes and the photo viewer. Built into the
// program (and the tests that run it whole), not into the app library, which
// lies below the window libraries.
SuiteWindowFactory applicationWindows();
