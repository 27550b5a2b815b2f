#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The suite-wide list of recently used files, kept in the settings store.
// Every call reads, cleans and writes the store; nothing is cached.

struct RecentFileEntry
{
    QString path;         // normalised absolute path
    QString application;  // label of the window kind that reopens the file
};

QList<RecentFileEntry> recentFileEntries();
QStringList recentFiles();
void rememberRecentFile(const QString& path, const QString& application = QString());
void forgetRecentFile(const QString& path);
