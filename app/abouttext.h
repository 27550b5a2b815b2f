#pragma once

#include <QtGlobal>

// The two-line text of the text editor window's About box ("Informazioni su
// Corvala+"). It is passed through the translation call, and the built-in
// English table holds its twin under exactly this text.
inline constexpr char editorAboutText[] =
    QT_TRANSLATE_NOOP("MainWindow", "Corvala+ 0.1.0\nEditor di testo per programmatori con schede, evidenziazione "
                                    "della sintassi, dettatura vocale e crittografia OpenPGP.");
