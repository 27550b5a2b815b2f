/*
 * Builds a small tree of widgets in which the sheet is the parent of all the rest, so the raw
 * pointers stay valid for as long as the sheet lives. The constructor's flag decides whether
 * header and footer exist around the editor. The free functions work on any document through a
 * cursor: they register a picture under a name, then insert an image character whose format refers
 * to that name.
 */
#pragma once

// A page sheet as a page-layout or Math tab holds it, without the window:
// "pagePaper" with its properties, the header line, the page editor and the
// footer row.

#include "pages/pageedit.h"
#include "pages/pagelayoutsheet.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace corvala::test {

struct PageFixture
{
    std::unique_ptr<QWidget> sheet = std::make_unique<QWidget>();
    PageEdit* editor = nullptr;
    // This and the three pointers below stay null when the fixture is built with `layoutMode`
    // false.
    QLineEdit* header = nullptr;
    QLineEdit* footer = nullptr;
    QWidget* footerRow = nullptr;
    QLabel* pageNumber = nullptr;

    explicit PageFixture(bool layoutMode = true)
    {
        sheet->setObjectName(QStringLiteral("pagePaper"));
        sheet->setProperty("paperFormat", QStringLiteral("A4"));
        sheet->setProperty("landscape", false);
        sheet->setProperty("margin", 78);
        sheet->setProperty("headerVisible", false);
        sheet->setProperty("footerVisible", false);
        sheet->setProperty("pageNumbersVisible", false);
        // A4 at 96 dots per inch: 210 mm gives 794 and 297 mm gives 1123.
        sheet->setFixedSize(794, 1123);
        auto* layout = new QVBoxLayout(sheet.get());
        // The same 78 as the "margin" property; change both together. It leaves 794 - 2 * 78 = 638
        // pixels of width.
        layout->setContentsMargins(78, 78, 78, 78);
        if (layoutMode) {
            header = new QLineEdit(sheet.get());
            header->setObjectName(QStringLiteral("impHeaderEdit"));
            layout->addWidget(header);
        }
        editor = new PageEdit(sheet.get());
        editor->setObjectName(QStringLiteral("pageEditor"));
        editor->setFrameShape(QFrame::NoFrame);
        editor->setFont(QFont(QStringLiteral("Arial"), 12));
        // Set on the document, not the editor, so a replacement document would not carry it.
        editor->document()->setProperty("endnoteCount", 0);
        layout->addWidget(editor);
        if (layoutMode) {
            footerRow = new QWidget(sheet.get());
            footerRow->setObjectName(QStringLiteral("impFooterRow"));
            auto* row = new QHBoxLayout(footerRow);
            row->setContentsMargins(0, 0, 0, 0);
            footer = new QLineEdit(footerRow);
            footer->setObjectName(QStringLiteral("impFooterEdit"));
            row->addWidget(footer, 1);
            pageNumber = new QLabel(QStringLiteral("Pagina 1"), footerRow);
            pageNumber->setObjectName(QStringLiteral("impPageNumberLabel"));
            row->addWidget(pageNumber);
            layout->addWidget(footerRow);
            // Comes last, once the header and footer widgets exist and have their object names.
            refreshZuzadivoveroPageElements(sheet.get());
        }
    }

    QTextDocument* document() const { return editor->document(); }
};

// A solid picture with a diagonal, so that two sizes or colours differ in bytes.
inline QImage testPicture(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    // Stopping at the shorter side keeps (i, i) inside the picture.
    for (int i = 0; i < qMin(width, height); ++i)
        image.setPixelColor(i, i, Qt::black);
    return image;
}

// Adds `image` as a resource named `name` and inserts it at the cursor.
inline void insertTestImage(QTextCursor& cursor, const QString& name, const QImage& image)
{
    // The format below holds only the name, so the pixels must be registered under the same URL.
    // Reusing a name in one document replaces the earlier picture.
    cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    cursor.insertImage(format);
}

// Inserts a video poster: a picture whose link is `href`.
inline void insertTestVideoPoster(QTextCursor& cursor, const QString& name, const QString& href)
{
    QTextImageFormat format;
    format.setName(name);
    cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), testPicture(48, 27, Qt::darkGray));
    format.setWidth(48);
    format.setHeight(27);
    format.setAnchor(true);
    format.setAnchorHref(href);
    cursor.insertImage(format);
}

} // namespace corvala::test
