#pragma once

// Lets the next failure be told again, as at the start of a run.
void resetSettingsNotSavedNotice();
