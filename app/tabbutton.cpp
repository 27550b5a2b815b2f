/*
 * Builds the flat buttons of document tabs, all drawn from one style sheet.
 */
#include "app/tabbutton.h"

#include <QToolButton>

namespace {

// When several states hold at once the later rule wins, so pressed shows over checked and checked
// over hover; keep this order.
const char tabButtonStyle[] =
    "QToolButton { border: 0; border-radius: 4px; padding: 2px; }"
    "QToolButton:hover { background: rgba(49,68,91,35); }"
    "QToolButton:checked { background: rgba(22,134,167,48); }"
    "QToolButton:pressed { background: rgba(22,134,167,70); }";

} // namespace

QToolButton* makeTabButton(QWidget* parent, const QString& objectName, const QIcon& icon, bool checkable,
                           const QString& accessibleName)
{
    // A parent deletes the button with itself; without one the caller owns it.
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(22, 22);
    button->setCheckable(checkable);
    if (!accessibleName.isEmpty())
        button->setAccessibleName(accessibleName);
    button->setStyleSheet(QString::fromLatin1(tabButtonStyle));
    return button;
}
