#include "services/pdfpages.h"

#include <poppler-qt6.h>

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace
{

const QString kPasswordError = QStringLiteral("the file is protected with a password");
const QString kNoPagesError = QStringLiteral("the file has no pages");
const QString kUnreadableError = QStringLiteral("the file could not be read");
const QString kNoSuchPageError = QStringLiteral("there is no such page");
const QString kRenderError = QStringLiteral("the page could not be rendered");
const QString kNothingError = QStringLiteral("the renderer returned nothing");

// An art box may overshoot the page by half a pixel at 96 dpi and still count as inside.
constexpr double kSlack = 0.375;
constexpr int kMaxSide = 16384;

// A page box in PDF space (origin bottom-left, y upwards), normalised so that x1 <= x2, y1 <= y2.
struct PdfBox {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width() const { return x2 - x1; }
    double height() const { return y2 - y1; }
};

// A page as displayed: its size in points after /Rotate, and the art box in the same frame,
// measured from the top-left corner of the crop box.
struct PageGeometry {
    double width = 0;
    double height = 0;
    QRectF art;
};

std::optional<PdfBox> boxOf(QPDFObjectHandle box)
{
    if (!box.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    if (!std::isfinite(r.llx) || !std::isfinite(r.lly) || !std::isfinite(r.urx) ||
        !std::isfinite(r.ury))
        return std::nullopt;
    return PdfBox{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                  std::max(r.lly, r.ury)};
}

int pageRotation(QPDFPageObjectHelper &page)
{
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isInteger())
        return 0;
    const long long degrees = ((rotate.getIntValue() % 360) + 360) % 360;
    return degrees % 90 == 0 ? int(degrees) : 0;
}

PageGeometry pageGeometry(QPDFPageObjectHelper &page)
{
    // Without a usable media box viewers assume US Letter.
    const PdfBox media = boxOf(page.getMediaBox()).value_or(PdfBox{0, 0, 612, 792});

    // The visible page is the crop box clipped to the media box.
    PdfBox crop = boxOf(page.getCropBox()).value_or(media);
    crop = PdfBox{std::max(crop.x1, media.x1), std::max(crop.y1, media.y1),
                  std::min(crop.x2, media.x2), std::min(crop.y2, media.y2)};
    if (crop.width() <= 0 || crop.height() <= 0)
        crop = media;

    const PdfBox art = boxOf(page.getArtBox()).value_or(crop);

    // Unrotated page, top-left origin at the crop box's corner.
    const double w = crop.width();
    const double h = crop.height();
    const double left = art.x1 - crop.x1;
    const double top = crop.y2 - art.y2;
    QRectF rect(left, top, art.width(), art.height());

    PageGeometry g;
    g.width = w;
    g.height = h;
    // /Rotate turns the page clockwise for display; the renderer draws it that way, so the art
    // box is handed out in the turned frame too.
    switch (pageRotation(page)) {
    case 90:
        g.width = h;
        g.height = w;
        rect = QRectF(h - (top + art.height()), left, art.height(), art.width());
        break;
    case 180:
        rect =
            QRectF(w - (left + art.width()), h - (top + art.height()), art.width(), art.height());
        break;
    case 270:
        g.width = h;
        g.height = w;
        rect = QRectF(top, w - (left + art.width()), art.height(), art.width());
        break;
    default:
        break;
    }

    const bool usable = rect.width() > kSlack && rect.height() > kSlack && rect.x() >= -kSlack &&
                        rect.y() >= -kSlack && rect.x() + rect.width() <= g.width + kSlack &&
                        rect.y() + rect.height() <= g.height + kSlack;
    g.art = usable ? rect : QRectF(0, 0, g.width, g.height);
    return g;
}

// Reasons a file cannot be a document at all, found before either library sees it.
QString precheck(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name was given");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Readers accept the header anywhere in the first kilobyte.
    if (!file.read(1024).contains("%PDF-"))
        return QStringLiteral("the file is not a PDF document");
    return {};
}

QString qpdfErrorText(const QPDFExc &e)
{
    if (e.getErrorCode() == qpdf_e_password)
        return kPasswordError;
    const QString detail = QString::fromStdString(e.getMessageDetail()).trimmed();
    return detail.isEmpty() ? kUnreadableError : detail;
}

// Opens the document for its page boxes. Throws QPDFExc (or other exceptions) on failure.
void openBoxReader(QPDF &pdf, const QString &path)
{
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(path).constData(), nullptr);
}

// Poppler says only that it failed; qpdf usually knows what is wrong with the file.
QString whyUnreadable(const QString &path)
{
    try {
        QPDF pdf;
        openBoxReader(pdf, path);
    } catch (const QPDFExc &e) {
        return qpdfErrorText(e);
    } catch (...) {
    }
    return kUnreadableError;
}

void silencePoppler()
{
    // Damaged files make Poppler print to standard error; the caller gets our error text instead.
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
    });
}

PdfPageInfo readPageInfo(const QString &path, int maxPages)
{
    PdfPageInfo info;
    info.error = precheck(path);
    if (!info.error.isEmpty())
        return info;
    try {
        QPDF pdf;
        openBoxReader(pdf, path);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (size_t i = 0; i < pages.size() && i < size_t(std::max(maxPages, 0)); ++i) {
            const PageGeometry g = pageGeometry(pages[i]);
            info.pages.append(
                {g.width, g.height, g.art.x(), g.art.y(), g.art.width(), g.art.height()});
        }
        info.ok = !info.pages.isEmpty();
        if (!info.ok)
            info.error = kNoPagesError;
    } catch (const QPDFExc &e) {
        info.error = qpdfErrorText(e);
    } catch (...) {
        info.error = kUnreadableError;
    }
    return info;
}

// The art box of one page, in displayed points from the crop box's top-left corner.
std::optional<QRectF> artBoxOf(const QString &path, int pageIndex, QString *error)
{
    try {
        QPDF pdf;
        openBoxReader(pdf, path);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pageIndex < 0 || size_t(pageIndex) >= pages.size()) {
            *error = kNoSuchPageError;
            return std::nullopt;
        }
        return pageGeometry(pages[size_t(pageIndex)]).art;
    } catch (const QPDFExc &e) {
        *error = qpdfErrorText(e);
    } catch (...) {
        *error = kRenderError;
    }
    return std::nullopt;
}

QString renderPage(const QString &path, int pageIndex, int width, int height, bool artBox,
                   QByteArray *png)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return QStringLiteral("the image size is not valid");
    QString error = precheck(path);
    if (!error.isEmpty())
        return error;

    silencePoppler();
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc)
        return whyUnreadable(path);
    if (doc->isLocked())
        return kPasswordError;
    if (pageIndex < 0 || pageIndex >= doc->numPages())
        return kNoSuchPageError;
    std::unique_ptr<Poppler::Page> page = doc->page(pageIndex);
    if (!page)
        return kRenderError;

    QRectF source(QPointF(0, 0), page->pageSizeF());
    if (artBox) {
        const std::optional<QRectF> art = artBoxOf(path, pageIndex, &error);
        if (!art)
            return error;
        source = *art;
    }
    if (source.width() <= 0 || source.height() <= 0)
        return kRenderError;

    doc->setRenderBackend(Poppler::Document::SplashBackend);
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    doc->setRenderHint(Poppler::Document::IgnorePaperColor);

    // Stretch the source rectangle onto exactly width x height pixels.
    const double scaleX = width / source.width();
    const double scaleY = height / source.height();
    QImage image = page->renderToImage(72.0 * scaleX, 72.0 * scaleY, qRound(source.x() * scaleX),
                                       qRound(source.y() * scaleY), width, height);
    if (image.isNull())
        return kRenderError;
    // Rounding at the page's edge can leave the slice a pixel short; pad it with transparency.
    if (image.size() != QSize(width, height))
        image = image.copy(0, 0, width, height);

    QBuffer buffer(png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        png->clear();
        return kRenderError;
    }
    return {};
}

// Runs the job on a thread of its own and waits for it. A job that throws, or a thread that
// cannot be started, leaves the caller's preset failure in place.
template <typename Job> void runOnWorker(Job job)
{
    try {
        std::thread worker([&] {
            try {
                job();
            } catch (...) {
            }
        });
        worker.join();
    } catch (...) {
    }
}

} // namespace

PdfPageInfo pdfPageInfo(const QString &path, int maxPages)
{
    PdfPageInfo info;
    info.error = kUnreadableError;
    // Parsing runs on a worker of its own; the caller only waits for it.
    runOnWorker([&] { info = readPageInfo(path, maxPages); });
    return info;
}

QString renderPdfPage(const QString &path, int pageIndex, int width, int height, bool artBox,
                      QByteArray *png)
{
    QByteArray bytes;
    QString error = kRenderError;
    runOnWorker([&] { error = renderPage(path, pageIndex, width, height, artBox, &bytes); });
    if (error.isEmpty() && bytes.isEmpty())
        error = kNothingError;
    if (png)
        *png = error.isEmpty() ? bytes : QByteArray();
    return error;
}
