#pragma once

#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>

#include <functional>

class QMenu;
class QTextFrame;
class QUrl;

// The rich-text editor of every page-layout and Math tab ("pageEditor").
// Beside a plain text edit it selects and resizes charts by their corner
// handles, moves an image by a drag after "Sposta", follows links on
// Ctrl/Meta+click, zooms on Ctrl+wheel and offers image commands in its
// context menu. Images, videos and audio notes are handled by the window
// through the five hooks; a Math tab leaves them empty. A read-only editor
// refuses every command that would change its document.
class PageEdit : public QTextEdit
{
public:
    explicit PageEdit(QWidget* parent = nullptr);
    ~PageEdit() override;

    // The editor's font is Arial at this size; zooming changes it only on
    // screen, never in the saved or printed document.
    static constexpr double BasePointSize = 12.0;

    // Hooks the window fills (page-layout tabs only); each is tested before use.
    std::function<void(const QTextCursor& image, bool crop)> onEditImage;
    std::function<void(const QTextCursor& image, int mode)> onSetImageWrap;
    std::function<void(const QTextCursor& image, const QPoint& viewportPoint)> onMoveImage;
    std::function<void(const QString& link)> onPlayVideo;
    std::function<void(const QString& target)> onOpenAudioLink;

    // The image armed for moving by "Sposta"; null when no move is pending.
    QTextCursor moveImageCursor;
    // The selected chart: its object character selected; null when none.
    QTextCursor selectedChart;
    bool draggingImage = false;
    bool resizingChart = false;
    int resizeHandle = -1;   // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    QPoint resizeAnchor;     // the corner opposite the dragged one
    double resizeAspect = 1.0;
    double resizeScale = 1.0;
    QPoint dragPoint;

    // The selected chart's rectangle in viewport coordinates; empty when none.
    QRect chartRect() const;

    // The context menu for a viewport point: the standard one, with the image
    // commands on top when an image lies next to the point. The caller owns it.
    QMenu* createPageContextMenu(const QPoint& viewportPoint);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Pictures the text names by a path are read from regular files only,
    // and not beyond a size limit: a pipe named by an opened file would
    // block the window, a device would fill the memory. Relative names are
    // found beside the document (its base URL).
    QVariant loadResource(int type, const QUrl& name) override;
    // Pasted or dropped HTML nested too deeply to lay out comes in as its
    // plain text: laying it out would freeze the window or crash the suite.
    void insertFromMimeData(const QMimeData* source) override;

private:
    // A chart or an armed image whose character was deleted or changed is
    // forgotten before it is used.
    bool chartStillSelected();
    bool movePending();
    void cancelMove();
    void resizeSelectedChart(const QPoint& point);
    bool openLinkAt(const QPoint& viewportPoint);
    QString videoLinkAt(const QPoint& viewportPoint) const;

    bool resizeEditOpen = false;
};

// A cursor that selects exactly one image character: the cursor itself when
// its selection is an image, else the image right after it, else the one
// right before it; a null cursor when there is none.
QTextCursor selectedImageAt(QTextCursor cursor);

// A chart is an image whose name begins with this prefix.
extern const char ChartImagePrefix[];

// Every anchor name of the document with the position of its fragment, in
// document order (one pair per name per fragment).
QList<QPair<QString, int>> documentBookmarks(const QTextDocument* document);

// Ctrl+click opens only web and mail links: http, https and mailto.
bool isOpenableLink(const QUrl& url);

// Applies an image wrap mode (0 inline, 1 image left, 2 image right) to the
// image selected by `image` in the editor's document: the image gets a frame
// of its own, at most max(100, (page width - 2 x page margin) x 0.6) wide,
// with 12 pixels on the text side. Returns the image's frame, or null.
QTextFrame* wrapPageImage(QTextEdit* editor, const QTextCursor& image, int mode);
