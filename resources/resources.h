#pragma once

// Registers the compiled-in icon and brand pictures. The resources live in a
// static library, so every program that shows them calls this once, early.
void initCorvalaResources();
