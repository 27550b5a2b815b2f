#pragma once

#include <QString>
#include <QStringList>

// Recording labels ("[Registrazione_N]") in a document's text and the
// per-document index that maps their numbers to audio files.

// The number for a new recording: one above every number in use in the text
// and the document's index. 0, with the reason in `error`, when the numbers
// are used up.
int nextRecordingNumber(const QString& documentPath, const QString& text, QString* error = nullptr);
QString audioTargetAt(const QString& text, int position);
QString nearestAudioTarget(const QString& text, int position);
QStringList relativeAudioFiles(const QString& text);
QString resolveAudioTarget(const QString& documentPath, const QString& target);
bool registerRecordingLink(const QString& documentPath, int number, const QString& target, QString* error);
bool migrateLegacyAudioLinks(const QString& documentPath, QString* text, QString* error);
bool copyRecordingLinks(const QString& oldDocumentPath, const QString& newDocumentPath,
                        const QString& text, QString* error);
