#pragma once

// Small PDF documents written byte by byte, so tests control every page box exactly.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct TestPdfBox {
    double x1, y1, x2, y2; // PDF space: origin bottom-left, y upwards
};

struct TestPdfPage {
    explicit TestPdfPage(TestPdfBox media = {0, 0, 612, 792}, std::optional<TestPdfBox> crop = {},
                         std::optional<TestPdfBox> art = {}, int turn = 0, QByteArray draw = {})
        : mediaBox(media), cropBox(crop), artBox(art), rotate(turn), content(std::move(draw))
    {
    }

    TestPdfBox mediaBox;
    std::optional<TestPdfBox> cropBox;
    std::optional<TestPdfBox> artBox;
    int rotate;
    QByteArray content; // page content stream, e.g. "1 0 0 rg 0 0 10 10 re f"
};

inline QByteArray testPdfBoxText(const TestPdfBox &b)
{
    return "[" + QByteArray::number(b.x1) + " " + QByteArray::number(b.y1) + " " +
           QByteArray::number(b.x2) + " " + QByteArray::number(b.y2) + "]";
}

inline QByteArray makeTestPdf(const QList<TestPdfPage> &pages)
{
    QList<QByteArray> objects; // object n is objects[n - 1]
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " +
                   QByteArray::number(pages.size()) + " >>");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const TestPdfPage &p = pages[i];
        QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox " + testPdfBoxText(p.mediaBox);
        if (p.cropBox)
            page += " /CropBox " + testPdfBoxText(*p.cropBox);
        if (p.artBox)
            page += " /ArtBox " + testPdfBoxText(*p.artBox);
        if (p.rotate)
            page += " /Rotate " + QByteArray::number(p.rotate);
        page += " /Resources << >> /Contents " + QByteArray::number(4 + 2 * i) + " 0 R >>";
        objects.append(page);
        objects.append("<< /Length " + QByteArray::number(p.content.size()) + " >>\nstream\n" +
                       p.content + "\nendstream");
    }

    QByteArray pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

inline bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}
