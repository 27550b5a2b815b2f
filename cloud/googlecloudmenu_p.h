#pragma once

// Pieces of the Cloud menu that tests reach directly.

#include "cloud/googledriveclient.h"

#include <QByteArray>
#include <QIcon>
#include <QString>

#include <functional>

class QMainWindow;

// The round account badge: the account's picture, or a blue disc with a
// white "G" when there is none or it cannot be read.
QIcon accountIcon(const QByteArray& data);

// One row of the Drive browser: name, local modification time and size in KB.
QString driveFileItemText(const GoogleDriveFile& file);

// How long a download runs before its progress dialog shows. Tests set 0.
int& downloadProgressDelayMs();

// Lists the Drive's files in a dialog and opens the chosen one.
void showDriveBrowser(QMainWindow* window, GoogleDriveClient* client,
                      const std::function<bool(const QString&)>& openFile);
