#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QGraphicsView;

// The diagram file: one indented JSON object with the sheet and view
// settings, the header and footer texts, and the nodes (with their labels),
// connectors and free text boxes of the diagram.

// Files and contents the reader refuses: larger ones cannot be a diagram a
// person drew, and building them would freeze the window.
constexpr qint64 MaximumDiagramFileBytes = 64 * 1024 * 1024;
constexpr int MaximumDiagramObjects = 20000;
constexpr int MaximumDiagramPoints = 200000;

// The bytes of the diagram shown by `view`, a DiagramView: 4-space indent,
// keys in code-point order, items listed topmost first.
QByteArray writeDiagramFile(const QGraphicsView* view);

enum class DiagramFileCheck {
    Readable,   // `diagram` holds the file's object
    NotJson,    // not a JSON object at all
    Unreadable, // a JSON object that cannot be opened as a diagram; `reason` says why
};

// Why a file of `bytes` bytes is refused as too large for a diagram.
QString diagramTooLargeReason(qint64 bytes);

// Looks at the bytes of a diagram file before a tab is made for them. A
// label or text box whose HTML nests too deeply to lay out makes the file
// unreadable; the reason names the file of `path`.
DiagramFileCheck checkDiagramFile(const QByteArray& bytes, QJsonObject* diagram, QString* reason,
                                  const QString& path = QString());

// Builds a checked diagram into the new diagram of `view` (a DiagramView whose
// scene holds only the sheet, the header and the footer): sheet and view
// settings, header and footer, nodes, text boxes and connectors. Every
// missing or mistyped value takes its default; numbers are kept finite and
// within the controls' ranges. Pictures that its texts name relatively are
// found beside the diagram's file, `path` (none for an untitled diagram).
void buildDiagram(const QJsonObject& diagram, QGraphicsView* view, const QString& path = QString());
