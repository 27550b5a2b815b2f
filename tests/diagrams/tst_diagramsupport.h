/*
 * Lets tests drive a real scene and view with synthetic events and read the result at once.
 * Gestures are built from mouse(), which converts a scene point to a viewport pixel and sends the
 * event synchronously. MenuChoice answers diagram menus for as long as it lives, and near()
 * compares points that rounding may have shifted.
 */
#pragma once

// What the diagram tests share: a diagram scene shown in a view at scale 1,
// and mouse gestures given in scene coordinates.

#include "diagrams/diagramitems.h"
#include "diagrams/diagramview.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QtTest/QtTest>

#include <cmath>

namespace diagramtest {

struct Diagram
{
    DiagramScene scene;
    // Declared after the scene, so it is destroyed before the scene it shows.
    DiagramView view{&scene};

    explicit Diagram(const QString& paper = QStringLiteral("A4"), bool landscape = false)
    {
        addNewDiagramItems(&scene, paper, landscape);
        view.resize(1000, 800);
        view.show();
        // QVERIFY would only return from this constructor and let the test go on, so a failure
        // aborts instead.
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("diagram view not shown");
        configureDiagramPage(&view, paper, landscape);
        // Drops any scaling, so one scene unit is one pixel.
        view.resetTransform();
        view.centerOn(400, 400);
    }

    // Rounds to whole pixels, which is why tests allow tolerances.
    QPoint at(const QPointF& scenePoint) const { return view.mapFromScene(scenePoint); }

    // Here button is the one that caused the event and buttons those held afterwards: a move has
    // none and left, a release left and none.
    void mouse(QEvent::Type type, const QPointF& scenePoint, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* viewport = view.viewport();
        const QPoint local = at(scenePoint);
        QMouseEvent event(type, QPointF(local), QPointF(viewport->mapToGlobal(local)), button, buttons, modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    void press(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    void move(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
    }
    void release(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, m);
    }
    // The halfway move gives items an intermediate step, as a real drag does.
    void drag(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        press(from, m);
        move((from + to) / 2, m);
        move(to, m);
        release(to, m);
    }
    void doubleClick(const QPointF& p)
    {
        press(p);
        release(p);
        mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        release(p);
    }
};

// Chooses the menu entry with this text (at any depth) whenever a diagram
// menu runs, and remembers the texts and enabled states it was offered.
struct MenuChoice
{
    QString choose;
    QStringList offered;
    QStringList disabled;

    explicit MenuChoice(const QString& text)
        : choose(text)
    {
        // The runner keeps a pointer to this object, so the destructor must clear it. An earlier
        // runner is not restored, so use one MenuChoice at a time.
        setDiagramMenuRunner([this](QMenu& menu, const QPoint&) { return pick(menu); });
    }
    ~MenuChoice() { setDiagramMenuRunner({}); }

    // Walks on after a match so that both lists are complete; the last match wins, and null means
    // none. A submenu's own title is recorded but cannot be chosen.
    QAction* pick(QMenu& menu)
    {
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator())
                continue;
            offered.append(action->text());
            if (!action->isEnabled())
                disabled.append(action->text());
            if (action->menu()) {
                if (QAction* inner = pick(*action->menu()))
                    chosen = inner;
            } else if (action->text() == choose && action->isEnabled()) {
                chosen = action;
            }
        }
        return chosen;
    }
};

// The tolerance applies to each axis separately.
inline bool near(const QPointF& a, const QPointF& b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

} // namespace diagramtest
