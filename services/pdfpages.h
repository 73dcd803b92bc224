#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// Vector documents (PDF, and ".ai" files that carry a PDF): Poppler draws the pages, qpdf reads
// their boxes. Both functions block while a worker thread of their own does the work, and
// report every failure as an error text (for example "the file is protected with a password").

struct PdfPageInfo {
    bool ok = false;
    QString error;
    // Per page, in points: page width, page height, then x, y, width and height of the art
    // box measured from the top-left corner of the crop box.
    QList<std::array<double, 6>> pages;
};

PdfPageInfo pdfPageInfo(const QString &path, int maxPages);

// Renders one page at an exact pixel size (only its art box when `artBox`); returns the error
// text, empty on success, and the PNG bytes in `png`.
QString renderPdfPage(const QString &path, int pageIndex, int width, int height, bool artBox,
                      QByteArray *png);
