// The PDF page-editing functions over PoDoFo. Each one reads the file into
// memory, lets PoDoFo change the document there, and has the atomic writer
// replace the file only once the whole new file is written: PoDoFo's
// exceptions, a full disk or an unwritable folder leave the old file whole.
#include "suite/pdfpodofo.h"

#include "app/atomicwrite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <openssl/provider.h>
#include <podofo/podofo.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

namespace {

struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The providers loaded for PoDoFo, kept for the life of the program.
OSSL_PROVIDER* legacyProvider = nullptr;
OSSL_PROVIDER* defaultProvider = nullptr;

void unloadProviders()
{
    if (legacyProvider)
        OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider)
        OSSL_PROVIDER_unload(defaultProvider);
    legacyProvider = nullptr;
    defaultProvider = nullptr;
}

// PoDoFo reports what it does on stderr unless told not to. Encrypted PDFs
// need RC4 (the keys of every standard security handler are made with it),
// which libcrypto keeps in its legacy provider; loading a provider by name
// turns off the implicit default one, so that one is loaded too. They are
// unloaded at exit, before libcrypto's own clean-up (registered when the
// first load set libcrypto up, so it runs after ours).
void preparePoDoFo()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PoDoFo::PdfError::EnableLogging(false);
        PoDoFo::PdfError::EnableDebug(false);
        legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        std::atexit(&unloadProviders);
    });
}

// The whole of a regular file of at most `limit` bytes.
bool readRegularFile(const QString& path, qint64 limit, QByteArray* bytes, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(error, Texts::tr("%1 non è un file normale (è una cartella, una pipe o un dispositivo).").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, Texts::tr("Impossibile leggere %1: %2").arg(name, file.errorString()));
    const auto tooLarge = [&](qint64 size) {
        return fail(error, Texts::tr("%1 è troppo grande (%2 MB; al massimo %3 MB).")
                               .arg(name)
                               .arg(size / (1024 * 1024))
                               .arg(limit / (1024 * 1024)));
    };
    if (file.size() > limit)
        return tooLarge(file.size());
    *bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(error, Texts::tr("Impossibile leggere %1: %2").arg(name, file.errorString()));
    if (bytes->size() > limit)
        return tooLarge(bytes->size());
    if (bytes->isEmpty())
        return fail(error, Texts::tr("%1 è vuoto.").arg(name));
    return true;
}

// A PoDoFo failure in the user's words; `name` is the file it concerns.
QString reasonOf(const PoDoFo::PdfError& failure, const QString& name)
{
    if (failure.GetError() == PoDoFo::ePdfError_InvalidPassword)
        return Texts::tr("%1 è protetto da password.").arg(name);
    const char* detail = PoDoFo::PdfError::ErrorMessage(failure.GetError());
    return Texts::tr("%1 non è leggibile o è danneggiato (%2).")
        .arg(name, QString::fromUtf8(detail ? detail : PoDoFo::PdfError::ErrorName(failure.GetError())));
}

// A document read from the bytes of a file; the bytes stay alive as long as
// the document, which may read from them lazily.
struct LoadedPdf
{
    QByteArray bytes;
    PoDoFo::PdfMemDocument document;
};

// Reads `path` into `pdf`. PdfError escapes to the caller.
bool loadPdf(const QString& path, LoadedPdf* pdf, QString* error)
{
    if (!readPdfFile(path, &pdf->bytes, error))
        return false;
    // Data that does not even start like a PDF is told apart from a damaged one.
    if (!pdf->bytes.left(1024).contains("%PDF-"))
        return fail(error, Texts::tr("%1 non è un file PDF.").arg(QFileInfo(path).fileName()));
    pdf->document.LoadFromBuffer(pdf->bytes.constData(), long(pdf->bytes.size()));
    if (pdf->document.GetPageCount() < 1)
        return fail(error, Texts::tr("%1 non contiene pagine.").arg(QFileInfo(path).fileName()));
    return true;
}

// Runs `work` with PoDoFo's and the allocator's failures turned into a
// message about `name`.
bool guarded(const QString& name, QString* error, const std::function<bool()>& work)
{
    preparePoDoFo();
    try {
        return work();
    } catch (const PoDoFo::PdfError& failure) {
        return fail(error, reasonOf(failure, name));
    } catch (const std::bad_alloc&) {
        return fail(error, Texts::tr("Memoria insufficiente per elaborare %1.").arg(name));
    } catch (const std::exception& failure) {
        return fail(error, Texts::tr("%1 non è leggibile o è danneggiato (%2).").arg(name, QString::fromUtf8(failure.what())));
    } catch (...) {
        return fail(error, Texts::tr("%1 non è leggibile o è danneggiato (%2).").arg(name, QStringLiteral("?")));
    }
}

// The edit of one file: load, `change`, write the whole new file, replace.
bool editPdf(const QString& path, QString* error,
             const std::function<bool(PoDoFo::PdfMemDocument&, QString*)>& change)
{
    const QString name = QFileInfo(path).fileName();
    QByteArray written;
    const bool changed = guarded(name, error, [&] {
        LoadedPdf pdf;
        if (!loadPdf(path, &pdf, error) || !change(pdf.document, error))
            return false;
        PoDoFo::PdfRefCountedBuffer buffer;
        PoDoFo::PdfOutputDevice device(&buffer);
        pdf.document.Write(&device);
        written = QByteArray(buffer.GetBuffer(), qsizetype(device.GetLength()));
        return true;
    });
    if (!changed)
        return false;
    // A writer that ended early would leave a file no reader takes.
    if (!written.startsWith("%PDF-") || !written.right(64).contains("%%EOF"))
        return fail(error, Texts::tr("PoDoFo non ha scritto un PDF completo: %1 non è stato modificato.").arg(name));
    QString reason;
    if (!writeFileAtomically(path, written, &reason))
        return fail(error, Texts::tr("Impossibile scrivere %1: %2").arg(name, reason));
    return true;
}

bool checkPage(const PoDoFo::PdfMemDocument& document, int page, QString* error)
{
    const int count = document.GetPageCount();
    if (page < 1 || page > count)
        return fail(error, Texts::tr("La pagina %1 non esiste: il PDF ha %2 pagine.").arg(page).arg(count));
    return true;
}

bool isFiniteNumber(double value)
{
    return std::isfinite(value) && std::fabs(value) < 1.0e6;
}

// Characters of Windows-1252 above 0x7F that are not Latin-1.
constexpr char16_t WinAnsiExtras[] = {
    0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D,
    0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178,
};

bool isWinAnsi(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF))
        return true;
    for (char16_t extra : WinAnsiExtras) {
        if (u == extra)
            return true;
    }
    return false;
}

// Wraps the page's own content in q ... Q, so that a transformation it leaves
// in force does not move what is drawn after it, and appends `drawing`.
void appendIsolatedContent(PoDoFo::PdfMemDocument& document, PoDoFo::PdfPage* page, const std::string& drawing)
{
    using namespace PoDoFo;
    PdfVecObjects& objects = document.GetObjects();
    PdfDictionary& dictionary = page->GetObject()->GetDictionary();
    PdfArray contents;
    if (PdfObject* key = dictionary.GetKey(PdfName("Contents"))) {
        PdfObject* resolved = key->IsReference() ? objects.GetObject(key->GetReference()) : key;
        if (resolved && resolved->IsArray())
            contents = resolved->GetArray();
        else if (key->IsReference() && resolved)
            contents.push_back(key->GetReference());
    }
    const auto stream = [&objects](const std::string& text) {
        PdfObject* object = objects.CreateObject();
        object->GetStream()->Set(text.data(), pdf_long(text.size()));
        return object->Reference();
    };
    PdfArray wrapped;
    if (!contents.empty()) {
        wrapped.push_back(stream("q\n"));
        for (const PdfObject& item : contents)
            wrapped.push_back(item);
        wrapped.push_back(stream("\nQ\n"));
    }
    wrapped.push_back(stream(drawing));
    dictionary.AddKey(PdfName("Contents"), wrapped);
}

// Draws on a form the size of the page's media box (in the page's own
// coordinates), then places the form on the page above its content.
bool stampPage(PoDoFo::PdfMemDocument& document, int pageNumber, QString* error,
               const std::function<void(PoDoFo::PdfPainter&, const PoDoFo::PdfRect&)>& draw)
{
    using namespace PoDoFo;
    if (!checkPage(document, pageNumber, error))
        return false;
    PdfPage* page = document.GetPage(pageNumber - 1);
    if (!page)
        return fail(error, Texts::tr("La pagina %1 non è leggibile.").arg(pageNumber));
    const PdfRect media = page->GetMediaBox();
    PdfXObject form(media, &document);
    PdfPainter painter;
    painter.SetPage(&form);
    draw(painter, media);
    painter.FinishPage();

    // The page's resources may be inherited from its parents; the form's
    // name is new, so adding it there disturbs no other page.
    PdfObject* resources = page->GetResources();
    if (!resources) {
        page->GetObject()->GetDictionary().AddKey(PdfName("Resources"), PdfDictionary());
        resources = page->GetObject()->GetDictionary().GetKey(PdfName("Resources"));
    }
    if (resources->IsReference())
        resources = document.GetObjects().GetObject(resources->GetReference());
    if (!resources || !resources->IsDictionary())
        return fail(error, Texts::tr("La pagina %1 non è leggibile.").arg(pageNumber));
    PdfDictionary& dictionary = resources->GetDictionary();
    PdfObject* xobjects = dictionary.GetKey(PdfName("XObject"));
    if (xobjects && xobjects->IsReference())
        xobjects = document.GetObjects().GetObject(xobjects->GetReference());
    if (!xobjects || !xobjects->IsDictionary()) {
        dictionary.AddKey(PdfName("XObject"), PdfDictionary());
        xobjects = dictionary.GetKey(PdfName("XObject"));
    }
    xobjects->GetDictionary().AddKey(form.GetIdentifier(), form.GetObjectReference());
    appendIsolatedContent(document, page, "q /" + form.GetIdentifier().GetName() + " Do Q\n");
    return true;
}

// An image file decoded by Qt into an RGB image and, when it has
// transparency, its alpha channel.
bool decodeImage(const QString& path, QImage* rgb, QImage* alpha, QString* error)
{
    QByteArray bytes;
    if (!readRegularFile(path, MaximumPdfImageFileBytes, &bytes, error))
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const QString name = QFileInfo(path).fileName();
    if (format != "png" && format != "jpeg" && format != "jpg" && format != "tiff" && format != "tif")
        return fail(error, Texts::tr("%1 non è un'immagine PNG, JPEG o TIFF.").arg(name));
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return fail(error, Texts::tr("L'immagine %1 non è leggibile: %2").arg(name, reader.errorString()));
    *rgb = image.convertToFormat(QImage::Format_RGB888);
    if (image.hasAlphaChannel())
        *alpha = image.convertToFormat(QImage::Format_Alpha8);
    if (rgb->isNull())
        return fail(error, Texts::tr("Memoria insufficiente per elaborare %1.").arg(name));
    return true;
}

// The rows of an image without the padding at the end of each line.
QByteArray packedRows(const QImage& image, int bytesPerPixel)
{
    const int rowBytes = image.width() * bytesPerPixel;
    QByteArray data;
    data.reserve(qsizetype(rowBytes) * image.height());
    for (int y = 0; y < image.height(); ++y)
        data.append(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes);
    return data;
}

} // namespace

bool readPdfFile(const QString& path, QByteArray* bytes, QString* error)
{
    return readRegularFile(path, MaximumPdfFileBytes, bytes, error);
}

bool podofoAvailable()
{
    return true;
}

int podofoPageCount(const QString& pdf, QString* error)
{
    int count = 0;
    guarded(QFileInfo(pdf).fileName(), error, [&] {
        LoadedPdf loaded;
        if (!loadPdf(pdf, &loaded, error))
            return false;
        count = loaded.document.GetPageCount();
        return true;
    });
    return count;
}

bool podofoAddText(const QString& pdf, const PdfTextOverlay& overlay, QString* error)
{
    if (overlay.text.isEmpty())
        return fail(error, Texts::tr("Non c'è testo da aggiungere."));
    QString refused;
    for (QChar c : overlay.text) {
        if (!isWinAnsi(c) && !refused.contains(c))
            refused += c;
    }
    if (!refused.isEmpty())
        return fail(error, Texts::tr("Il carattere Helvetica del PDF non può scrivere questi caratteri: %1").arg(refused));
    if (!isFiniteNumber(overlay.x) || !isFiniteNumber(overlay.y))
        return fail(error, Texts::tr("Posizione non valida."));
    if (!(overlay.fontSize >= 1.0 && overlay.fontSize <= 1000.0))
        return fail(error, Texts::tr("La dimensione del carattere deve essere tra 1 e 1000 punti."));
    const QByteArray utf8 = overlay.text.toUtf8();
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString* reason) {
        using namespace PoDoFo;
        PdfFont* font = document.CreateFont("Helvetica", false, false, false,
                                            PdfEncodingFactory::GlobalWinAnsiEncodingInstance(),
                                            PdfFontCache::eFontCreationFlags_AutoSelectBase14, false);
        if (!font)
            return fail(reason, Texts::tr("Il carattere Helvetica non è disponibile."));
        return stampPage(document, overlay.page, reason, [&](PdfPainter& painter, const PdfRect& media) {
            font->SetFontSize(float(overlay.fontSize));
            painter.SetFont(font);
            painter.SetColor(0.0, 0.0, 0.0);
            painter.DrawText(media.GetLeft() + overlay.x, media.GetBottom() + overlay.y,
                             PdfString(reinterpret_cast<const pdf_utf8*>(utf8.constData())));
        });
    });
}

bool podofoAddImage(const QString& pdf, const PdfImageOverlay& overlay, QString* error)
{
    if (!isFiniteNumber(overlay.x) || !isFiniteNumber(overlay.y) || !isFiniteNumber(overlay.width)
        || !isFiniteNumber(overlay.height) || overlay.width <= 0.0 || overlay.height <= 0.0)
        return fail(error, Texts::tr("Posizione o dimensioni dell'immagine non valide."));
    QImage rgb;
    QImage alpha;
    if (!decodeImage(overlay.imagePath, &rgb, &alpha, error))
        return false;
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString* reason) {
        using namespace PoDoFo;
        PdfImage image(&document);
        image.SetImageColorSpace(ePdfColorSpace_DeviceRGB);
        const QByteArray pixels = packedRows(rgb, 3);
        PdfMemoryInputStream pixelStream(pixels.constData(), pdf_long(pixels.size()));
        image.SetImageData(unsigned(rgb.width()), unsigned(rgb.height()), 8, &pixelStream);
        std::unique_ptr<PdfImage> mask;
        if (!alpha.isNull()) {
            mask = std::make_unique<PdfImage>(&document);
            mask->SetImageColorSpace(ePdfColorSpace_DeviceGray);
            const QByteArray levels = packedRows(alpha, 1);
            PdfMemoryInputStream levelStream(levels.constData(), pdf_long(levels.size()));
            mask->SetImageData(unsigned(alpha.width()), unsigned(alpha.height()), 8, &levelStream);
            image.SetImageSoftmask(mask.get());
        }
        return stampPage(document, overlay.page, reason, [&](PdfPainter& painter, const PdfRect& media) {
            painter.DrawImage(media.GetLeft() + overlay.x, media.GetBottom() + overlay.y, &image,
                              overlay.width / rgb.width(), overlay.height / rgb.height());
        });
    });
}

bool podofoInsertPage(const QString& pdf, int page, QString* error)
{
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString* reason) {
        const int count = document.GetPageCount();
        if (page < 1 || page > count + 1)
            return fail(reason, Texts::tr("Una pagina può essere inserita solo nelle posizioni da 1 a %1.").arg(count + 1));
        const PoDoFo::PdfRect a4(0.0, 0.0, InsertedPageWidth, InsertedPageHeight);
        PoDoFo::PdfPage* created = document.GetPagesTree()->InsertPage(a4, page - 1);
        if (!created)
            return fail(reason, Texts::tr("La pagina non è stata inserita."));
        return true;
    });
}

bool podofoDeletePage(const QString& pdf, int page, QString* error)
{
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString* reason) {
        if (!checkPage(document, page, reason))
            return false;
        if (document.GetPageCount() == 1)
            return fail(reason, Texts::tr("L'unica pagina del PDF non può essere eliminata."));
        document.DeletePages(page - 1, 1);
        return true;
    });
}

bool podofoRotatePage(const QString& pdf, int page, int degrees, QString* error)
{
    if (degrees % 90 != 0)
        return fail(error, Texts::tr("La rotazione deve essere un multiplo di 90 gradi."));
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString* reason) {
        if (!checkPage(document, page, reason))
            return false;
        PoDoFo::PdfPage* target = document.GetPage(page - 1);
        if (!target)
            return fail(reason, Texts::tr("La pagina %1 non è leggibile.").arg(page));
        // A /Rotate that is no multiple of 90 is read as 0, as readers do.
        int current = target->GetRotation();
        if (current % 90 != 0)
            current = 0;
        target->SetRotation(((current + degrees) % 360 + 360) % 360);
        return true;
    });
}

bool podofoMovePage(const QString& pdf, int from, int to, QString* error)
{
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString* reason) {
        if (!checkPage(document, from, reason) || !checkPage(document, to, reason))
            return false;
        if (from == to)
            return true;
        PoDoFo::PdfPagesTree* tree = document.GetPagesTree();
        PoDoFo::PdfPage* moving = tree->GetPage(from - 1);
        if (!moving)
            return fail(reason, Texts::tr("La pagina %1 non è leggibile.").arg(from));
        PoDoFo::PdfObject* object = moving->GetObject();
        // The page leaves the tree (its object stays in the document) and
        // goes back after page to - 1 of those left.
        tree->DeletePage(from - 1);
        tree->InsertPage(to - 2, object);
        return true;
    });
}

bool podofoMergePdf(const QString& pdf, const QString& other, QString* error)
{
    const QString otherName = QFileInfo(other).fileName();
    // The other file is read first: a reason about it names it.
    auto appended = std::make_shared<LoadedPdf>();
    if (!guarded(otherName, error, [&] { return loadPdf(other, appended.get(), error); }))
        return false;
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString*) {
        document.InsertPages(appended->document, 0, appended->document.GetPageCount());
        return true;
    });
}

bool podofoSetMetadata(const QString& pdf, const PdfMetadataValues& values, QString* error)
{
    return editPdf(pdf, error, [&](PoDoFo::PdfMemDocument& document, QString* reason) {
        using namespace PoDoFo;
        PdfInfo* info = document.GetInfo();
        if (!info)
            return fail(reason, Texts::tr("Le informazioni del documento non sono leggibili."));
        const auto text = [](const QString& value) {
            const QByteArray utf8 = value.toUtf8();
            return PdfString(reinterpret_cast<const pdf_utf8*>(utf8.constData()), pdf_long(utf8.size()));
        };
        info->SetTitle(text(values.title));
        info->SetAuthor(text(values.author));
        info->SetSubject(text(values.subject));
        info->SetKeywords(text(values.keywords));
        return true;
    });
}
