#pragma once

#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

// A small flat button that sits on a document tab (read-only, pin, close):
// `icon` at 14 pixels in a 22-pixel square, tinted while hovered, checked or
// pressed. An empty `accessibleName` leaves the name unset.
QToolButton* makeTabButton(QWidget* parent, const QString& objectName, const QIcon& icon, bool checkable,
                           const QString& accessibleName = QString());
