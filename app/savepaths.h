#pragma once

#include <QString>

// Default full path proposed when an untitled document is saved for the first time.
QString initialDocumentSavePath(bool html);
