// The PDF page-editing functions over PoDoFo. Each one reads the file into
// memory, lets PoDoFo change the document there, and has the atomic writer
// replace the file only once the whole new file is written: PoDoFo's
// exceptions, a full disk or an unwritable folder leave the old file whole.
#include "suite/pdfpodofo.h"

#include "app/atomicwrite.h"
#include "suite/suitelog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <openssl/provider.h>
#include <podofo/podofo.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace {

struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

// The levels PoDoFo's reader has open on this thread, and whether a read
// went past MaximumPdfNesting since the current function began.
thread_local int readerDepth = 0;
thread_local bool nestingExceeded = false;
// Set once the program's own ReadDataType below has run: the library calls
// it in place of its own.
std::atomic<bool> nestingBoundCalled{false};
bool nestingBoundInForce = false;

using ReadDataTypeFunction = void (*)(PoDoFo::PdfTokenizer*, PoDoFo::EPdfDataType, PoDoFo::PdfVariant&,
                                      PoDoFo::PdfEncrypt*);

// The library's own PdfTokenizer::ReadDataType.
ReadDataTypeFunction libraryReadDataType()
{
    static const auto function = reinterpret_cast<ReadDataTypeFunction>(
        dlsym(RTLD_NEXT, "_ZN6PoDoFo12PdfTokenizer12ReadDataTypeENS_12EPdfDataTypeERNS_10PdfVariantEPNS_10PdfEncryptE"));
    return function;
}

} // namespace

// PoDoFo reads a dictionary or an array by calling itself for every value in
// it, without a bound: a file of a few hundred kilobytes nesting dictionaries
// 30,000 deep overflows the stack and ends the program. Every one of those
// calls goes through ReadDataType, and the library calls it through its
// symbol table, so this definition in the program takes its place: it counts
// the levels open on the thread and fails the read, as PoDoFo fails a
// damaged object, past MaximumPdfNesting, then lets the library's own
// function read the value. The failure is also noted, so that a reader that
// skips a damaged object cannot hide it.
void PoDoFo::PdfTokenizer::ReadDataType(EPdfDataType type, PdfVariant& variant, PdfEncrypt* encrypt)
{
    nestingBoundCalled.store(true, std::memory_order_relaxed);
    const ReadDataTypeFunction library = libraryReadDataType();
    if (!library)
        PODOFO_RAISE_ERROR_INFO(ePdfError_InternalLogic, "PdfTokenizer::ReadDataType not found");
    if (readerDepth >= MaximumPdfNesting) {
        nestingExceeded = true;
        PODOFO_RAISE_ERROR_INFO(ePdfError_ValueOutOfRange, "objects nested too deeply");
    }
    struct Level
    {
        Level() { ++readerDepth; }
        ~Level() { --readerDepth; }
    } level;
    library(this, type, variant, encrypt);
}

namespace {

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
        // A build whose PoDoFo does not call the bound above (linked in
        // whole, or binding its own symbols) could be crashed by one file:
        // it counts as a build without PoDoFo.
        try {
            static const char nested[] = "<< /A << /A 1 >> >>";
            PoDoFo::PdfTokenizer probe(nested, sizeof nested - 1);
            PoDoFo::PdfVariant value;
            probe.GetNextVariant(value, nullptr);
            nestingBoundInForce = nestingBoundCalled.load() && libraryReadDataType() != nullptr;
        } catch (...) {
            nestingBoundInForce = false;
        }
        if (!nestingBoundInForce)
            qCCritical(lcSuite) << "PoDoFo's reader cannot be bounded in this build: PDF editing is off";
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
    // Room for what the file holds, not for the limit (read() sets aside
    // what it is asked for); a file that grows meanwhile is read on, at most
    // one byte past the limit.
    *bytes = file.read(file.size() + 1);
    while (file.error() == QFileDevice::NoError && bytes->size() <= limit && !file.atEnd()) {
        const QByteArray more = file.read(qMin<qint64>(qint64(1) << 20, limit + 1 - bytes->size()));
        if (more.isEmpty())
            break;
        bytes->append(more);
    }
    if (file.error() != QFileDevice::NoError)
        return fail(error, Texts::tr("Impossibile leggere %1: %2").arg(name, file.errorString()));
    if (bytes->size() > limit)
        return tooLarge(bytes->size());
    if (bytes->isEmpty())
        return fail(error, Texts::tr("%1 è vuoto.").arg(name));
    return true;
}

// A PoDoFo failure in the suite's words; `name` is the file it concerns. The
// library's own name and text of the failure go to the log.
QString reasonOf(const PoDoFo::PdfError& failure, const QString& name)
{
    using namespace PoDoFo;
    const EPdfError code = failure.GetError();
    const char* message = PdfError::ErrorMessage(code);
    QString detail;
    if (!failure.GetCallstack().empty())
        detail = QString::fromStdString(failure.GetCallstack().front().GetInformation());
    qCWarning(lcSuite).noquote() << "PoDoFo failed on" << name << ':' << PdfError::ErrorName(code)
                                 << (message ? message : "") << detail;
    switch (code) {
    case ePdfError_InvalidPassword:
        return Texts::tr("%1 è protetto da password.").arg(name);
    case ePdfError_OutOfMemory:
        return Texts::tr("Memoria insufficiente per elaborare %1.").arg(name);
    case ePdfError_NoPdfFile:
        return Texts::tr("%1 non è un file PDF.").arg(name);
    case ePdfError_NoXRef:
    case ePdfError_InvalidXRef:
    case ePdfError_InvalidXRefStream:
    case ePdfError_InvalidXRefType:
    case ePdfError_NoTrailer:
    case ePdfError_InvalidTrailerSize:
    case ePdfError_NoEOFToken:
    case ePdfError_InvalidLinearization:
        return Texts::tr("%1 non è leggibile o è danneggiato: il suo indice degli oggetti non è valido.").arg(name);
    case ePdfError_UnexpectedEOF:
    case ePdfError_MissingEndStream:
        return Texts::tr("%1 non è leggibile o è danneggiato: il file finisce prima del previsto.").arg(name);
    case ePdfError_UnsupportedFilter:
    case ePdfError_Flate:
    case ePdfError_InvalidPredictor:
        return Texts::tr("%1 non è leggibile o è danneggiato: contiene dati compressi che non si possono decodificare.")
            .arg(name);
    case ePdfError_InvalidEncryptionDict:
        return Texts::tr("%1 non è leggibile o è danneggiato: la sua cifratura non è valida o non è supportata.")
            .arg(name);
    case ePdfError_NoNumber:
    case ePdfError_NoObject:
    case ePdfError_InvalidDataType:
    case ePdfError_InvalidHexString:
    case ePdfError_InvalidStream:
    case ePdfError_InvalidStreamLength:
    case ePdfError_InvalidKey:
    case ePdfError_InvalidName:
    case ePdfError_InvalidContentStream:
    case ePdfError_BrokenFile:
        return Texts::tr("%1 non è leggibile o è danneggiato: contiene oggetti non validi.").arg(name);
    default:
        return Texts::tr("%1 non è leggibile o è danneggiato.").arg(name);
    }
}

QString nestingReason(const QString& name)
{
    return Texts::tr("%1 contiene oggetti annidati oltre %2 livelli: non si può leggere in sicurezza.")
        .arg(name)
        .arg(MaximumPdfNesting);
}

// The object `object` stands for: the one it refers to, or itself.
PoDoFo::PdfObject* resolved(PoDoFo::PdfVecObjects& objects, PoDoFo::PdfObject* object)
{
    return object && object->IsReference() ? objects.GetObject(object->GetReference()) : object;
}

// The root node of a document's page tree, or null.
PoDoFo::PdfObject* pagesRootOf(PoDoFo::PdfMemDocument& document)
{
    PoDoFo::PdfObject* catalog = document.GetCatalog();
    return catalog && catalog->IsDictionary() ? catalog->GetIndirectKey(PoDoFo::PdfName("Pages")) : nullptr;
}

// A walk over a page tree as PoDoFo read it: each node and page once, at
// most MaximumPdfPageTreeDepth levels of nodes. A node is whatever has Kids,
// as readers take it; anything else there is a page.
class PageTreeWalk
{
public:
    // Called for each page, with the nodes above it (the nearest last).
    using PageVisitor = std::function<void(PoDoFo::PdfObject* page, const std::vector<PoDoFo::PdfObject*>& nodes)>;

    explicit PageTreeWalk(PoDoFo::PdfVecObjects& objects, PageVisitor visitor = {})
        : objects(objects)
        , visit(std::move(visitor))
    {
    }

    // Sound, PageTreeLoops or PageTreeTooDeep.
    PdfStructure walk(PoDoFo::PdfObject* root)
    {
        enter(root);
        return fault;
    }
    int pages() const { return pageCount; }

private:
    void enter(PoDoFo::PdfObject* node)
    {
        using namespace PoDoFo;
        if (fault != PdfStructure::Sound || !node || !node->IsDictionary())
            return;
        const PdfReference reference = node->Reference();
        if (reference.IsIndirect() && !seen.insert(reference).second) {
            fault = PdfStructure::PageTreeLoops;
            return;
        }
        PdfObject* kids = resolved(objects, node->GetDictionary().GetKey(PdfName("Kids")));
        if (!kids || !kids->IsArray()) {
            ++pageCount;
            if (visit)
                visit(node, path);
            return;
        }
        if (int(path.size()) >= MaximumPdfPageTreeDepth) {
            fault = PdfStructure::PageTreeTooDeep;
            return;
        }
        path.push_back(node);
        for (PdfObject& kid : kids->GetArray()) {
            enter(resolved(objects, &kid));
            if (fault != PdfStructure::Sound)
                break;
        }
        path.pop_back();
    }

    PoDoFo::PdfVecObjects& objects;
    PageVisitor visit;
    std::set<PoDoFo::PdfReference> seen;
    std::vector<PoDoFo::PdfObject*> path;
    PdfStructure fault = PdfStructure::Sound;
    int pageCount = 0;
};

QString pageTreeReason(PdfStructure fault, const QString& name)
{
    if (fault == PdfStructure::PageTreeLoops)
        return Texts::tr("L'albero delle pagine di %1 non è valido: una pagina o un gruppo di pagine vi compare più "
                         "volte.")
            .arg(name);
    return Texts::tr("L'albero delle pagine di %1 ha più di %2 livelli: non si può leggere in sicurezza.")
        .arg(name)
        .arg(MaximumPdfPageTreeDepth);
}

// A document read from the bytes of a file; the bytes stay alive as long as
// the document, which may read from them lazily. `pages` is the number of
// pages its tree holds.
struct LoadedPdf
{
    QByteArray bytes;
    PoDoFo::PdfMemDocument document;
    int pages = 0;
};

// Lets PoDoFo read `pdf->bytes` (of the file `name`) and walks the page
// tree. PdfError escapes to the caller; a fault of the tree is told in
// `structure` and `error`.
bool readLoadedPdf(const QString& name, LoadedPdf* pdf, PdfStructure* structure, QString* error)
{
    // Data that does not even start like a PDF is told apart from a damaged one.
    if (!pdf->bytes.left(1024).contains("%PDF-")) {
        *structure = PdfStructure::Unreadable;
        return fail(error, Texts::tr("%1 non è un file PDF.").arg(name));
    }
    pdf->document.LoadFromBuffer(pdf->bytes.constData(), long(pdf->bytes.size()));
    PoDoFo::PdfObject* root = pagesRootOf(pdf->document);
    if (!root) {
        *structure = PdfStructure::Unreadable;
        return fail(error, Texts::tr("%1 non è leggibile o è danneggiato.").arg(name));
    }
    PageTreeWalk walk(pdf->document.GetObjects());
    *structure = walk.walk(root);
    if (*structure != PdfStructure::Sound)
        return fail(error, pageTreeReason(*structure, name));
    pdf->pages = walk.pages();
    return true;
}

// Reads `path` into `pdf`, a PDF with at least one page. PdfError escapes to
// the caller.
bool loadPdf(const QString& path, LoadedPdf* pdf, QString* error)
{
    if (!readPdfFile(path, &pdf->bytes, error))
        return false;
    const QString name = QFileInfo(path).fileName();
    PdfStructure structure = PdfStructure::Sound;
    if (!readLoadedPdf(name, pdf, &structure, error))
        return false;
    if (pdf->document.GetPageCount() < 1 || pdf->pages < 1)
        return fail(error, Texts::tr("%1 non contiene pagine.").arg(name));
    return true;
}

// Runs `work` with PoDoFo's and the allocator's failures turned into a
// message about `name`; `structure`, when given, says which kind of failure
// it was.
bool guarded(const QString& name, QString* error, const std::function<bool()>& work,
             PdfStructure* structure = nullptr)
{
    preparePoDoFo();
    // What went wrong, when `work` could not say it itself.
    PdfStructure found = PdfStructure::Unreadable;
    bool done = false;
    bool thrown = true;
    if (!nestingBoundInForce) {
        fail(error, Texts::tr("PoDoFo non disponibile"));
    } else {
        nestingExceeded = false;
        try {
            done = work();
            thrown = false;
        } catch (const PoDoFo::PdfError& failure) {
            if (failure.GetError() == PoDoFo::ePdfError_InvalidPassword)
                found = PdfStructure::Encrypted;
            fail(error, reasonOf(failure, name));
        } catch (const std::bad_alloc&) {
            fail(error, Texts::tr("Memoria insufficiente per elaborare %1.").arg(name));
        } catch (const std::exception& failure) {
            qCWarning(lcSuite) << "PDF failed on" << name << ':' << failure.what();
            fail(error, Texts::tr("%1 non è leggibile o è danneggiato.").arg(name));
        } catch (...) {
            qCWarning(lcSuite) << "PDF failed on" << name << "with an unknown exception";
            fail(error, Texts::tr("%1 non è leggibile o è danneggiato.").arg(name));
        }
        // Past the nesting bound, whatever PoDoFo made of the rest is not
        // the file: even a reader that went on without the object refuses.
        if (nestingExceeded) {
            qCWarning(lcSuite) << "PDF nested more than" << MaximumPdfNesting << "levels:" << name;
            nestingExceeded = false;
            done = false;
            thrown = true;
            found = PdfStructure::TooDeeplyNested;
            fail(error, nestingReason(name));
        }
    }
    if (structure && thrown)
        *structure = found;
    return done;
}

// The edit of one file: load, `change`, write the whole new file, replace.
bool editPdf(const QString& path, QString* error, const std::function<bool(LoadedPdf&, QString*)>& change)
{
    const QString name = QFileInfo(path).fileName();
    QByteArray written;
    const bool changed = guarded(name, error, [&] {
        LoadedPdf pdf;
        if (!loadPdf(path, &pdf, error) || !change(pdf, error))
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

// A text of the document information as the user reads it.
QString textOf(const PoDoFo::PdfString& value)
{
    return value.IsValid() ? QString::fromStdString(value.GetStringUtf8()) : QString();
}

// Makes every reference inside `value` point `shift` numbers further.
void shiftReferences(PoDoFo::PdfVariant& value, unsigned shift)
{
    using namespace PoDoFo;
    if (value.IsReference()) {
        const PdfReference reference = value.GetReference();
        value = PdfVariant(PdfReference(reference.ObjectNumber() + shift, reference.GenerationNumber()));
    } else if (value.IsDictionary()) {
        for (auto& entry : value.GetDictionary().GetKeys())
            shiftReferences(*entry.second, shift);
    } else if (value.IsArray()) {
        for (PdfObject& item : value.GetArray())
            shiftReferences(item, shift);
    }
}

// Appends the outline (bookmarks) `theirs`, copied into `document`, after
// the document's own top-level items.
void appendOutlines(PoDoFo::PdfMemDocument& document, PoDoFo::PdfObject* theirs)
{
    using namespace PoDoFo;
    PdfVecObjects& objects = document.GetObjects();
    if (!theirs || !theirs->IsDictionary() || !theirs->Reference().IsIndirect())
        return;
    PdfObject* first = resolved(objects, theirs->GetDictionary().GetKey(PdfName("First")));
    PdfObject* last = resolved(objects, theirs->GetDictionary().GetKey(PdfName("Last")));
    if (!first || !last || !first->IsDictionary() || !last->IsDictionary() || !first->Reference().IsIndirect()
        || !last->Reference().IsIndirect())
        return;
    PdfObject* catalog = document.GetCatalog();
    PdfObject* ours = catalog->GetIndirectKey(PdfName("Outlines"));
    if (!ours || !ours->IsDictionary() || !ours->Reference().IsIndirect()) {
        catalog->GetDictionary().AddKey(PdfName("Outlines"), theirs->Reference());
        return;
    }
    // Their top-level items join ours, each once.
    std::set<PdfReference> seen;
    for (PdfObject* item = first; item && item->IsDictionary() && seen.insert(item->Reference()).second;
         item = resolved(objects, item->GetDictionary().GetKey(PdfName("Next"))))
        item->GetDictionary().AddKey(PdfName("Parent"), ours->Reference());
    PdfDictionary& root = ours->GetDictionary();
    PdfObject* ourLast = resolved(objects, root.GetKey(PdfName("Last")));
    if (ourLast && ourLast->IsDictionary() && ourLast->Reference().IsIndirect()) {
        ourLast->GetDictionary().AddKey(PdfName("Next"), first->Reference());
        first->GetDictionary().AddKey(PdfName("Prev"), ourLast->Reference());
    } else {
        root.AddKey(PdfName("First"), first->Reference());
    }
    root.AddKey(PdfName("Last"), last->Reference());
    const pdf_int64 ourCount = ours->GetIndirectKeyAsLong(PdfName("Count"), 0);
    const pdf_int64 theirCount = theirs->GetIndirectKeyAsLong(PdfName("Count"), 0);
    root.AddKey(PdfName("Count"), PdfObject(std::max<pdf_int64>(ourCount, 0) + std::max<pdf_int64>(theirCount, 0)));
}

// Appends every page of `other` to `pdf`, in one pass over each: the other
// file's objects are copied under new numbers, and its page tree, whole,
// becomes the last child of the root of the document's own tree. False when
// either tree cannot take part.
bool appendPages(LoadedPdf& pdf, LoadedPdf& other)
{
    using namespace PoDoFo;
    PdfMemDocument& document = pdf.document;
    PdfVecObjects& objects = document.GetObjects();
    PdfObject* root = pagesRootOf(document);
    PdfObject* otherRoot = pagesRootOf(other.document);
    if (!root || !otherRoot || !root->IsDictionary() || !otherRoot->IsDictionary() || !root->Reference().IsIndirect()
        || !otherRoot->Reference().IsIndirect())
        return false;
    PdfObject* kids = resolved(objects, root->GetDictionary().GetKey(PdfName("Kids")));
    if (!kids || !kids->IsArray())
        return false;
    const PdfObject* otherCatalog = other.document.GetCatalog();
    const PdfObject* otherOutlines = otherCatalog ? otherCatalog->GetDictionary().GetKey(PdfName("Outlines")) : nullptr;

    // Numbered after every number in use, free ones too.
    unsigned shift = 0;
    for (const PdfObject* object : objects)
        shift = std::max(shift, object->Reference().ObjectNumber());
    for (const PdfReference& free : objects.GetFreeObjects())
        shift = std::max(shift, free.ObjectNumber());
    shift = std::max(shift, unsigned(objects.GetObjectCount()));
    for (PdfObject* source : other.document.GetObjects()) {
        const PdfReference reference(source->Reference().ObjectNumber() + shift,
                                     source->Reference().GenerationNumber());
        auto copy = std::make_unique<PdfObject>(reference, *source);
        PdfObject* added = copy.get();
        objects.push_back(copy.release());
        if (source->IsDictionary() && source->HasStream())
            *added->GetStream() = *source->GetStream();
        shiftReferences(*added, shift);
    }
    const auto copyOf = [&](const PdfReference& reference) {
        return objects.GetObject(PdfReference(reference.ObjectNumber() + shift, reference.GenerationNumber()));
    };
    PdfObject* appended = copyOf(otherRoot->Reference());
    if (!appended || !appended->IsDictionary())
        return false;

    // What the appended pages do not set themselves they inherit from their
    // own nodes, never from the document's root.
    const PdfDictionary& top = root->GetDictionary();
    PdfDictionary& node = appended->GetDictionary();
    if (top.HasKey(PdfName("Rotate")) && !node.HasKey(PdfName("Rotate")))
        node.AddKey(PdfName("Rotate"), PdfObject(pdf_int64(0)));
    if (top.HasKey(PdfName("Resources")) && !node.HasKey(PdfName("Resources")))
        node.AddKey(PdfName("Resources"), PdfDictionary());
    if (top.HasKey(PdfName("CropBox")) && !node.HasKey(PdfName("CropBox"))) {
        // A page without a crop box of its own shows its media box.
        const auto inherited = [&objects](PdfObject* page, const std::vector<PdfObject*>& nodes, const PdfName& key) {
            if (PdfObject* value = page->GetDictionary().GetKey(key))
                return resolved(objects, value);
            for (auto above = nodes.rbegin(); above != nodes.rend(); ++above) {
                if (PdfObject* value = (*above)->GetDictionary().GetKey(key))
                    return resolved(objects, value);
            }
            return static_cast<PdfObject*>(nullptr);
        };
        PageTreeWalk walk(objects, [&](PdfObject* page, const std::vector<PdfObject*>& nodes) {
            if (inherited(page, nodes, PdfName("CropBox")))
                return;
            if (PdfObject* media = inherited(page, nodes, PdfName("MediaBox")))
                page->GetDictionary().AddKey(PdfName("CropBox"), PdfObject(*media));
        });
        if (walk.walk(appended) != PdfStructure::Sound)
            return false;
    }
    node.AddKey(PdfName("Parent"), root->Reference());
    node.AddKey(PdfName("Count"), PdfObject(pdf_int64(other.pages)));
    kids->GetArray().push_back(appended->Reference());
    root->GetDictionary().AddKey(PdfName("Count"), PdfObject(pdf_int64(pdf.pages + other.pages)));
    pdf.pages += other.pages;

    if (otherOutlines && otherOutlines->IsReference())
        appendOutlines(document, copyOf(otherOutlines->GetReference()));
    return true;
}

} // namespace

bool readPdfFile(const QString& path, QByteArray* bytes, QString* error)
{
    return readRegularFile(path, MaximumPdfFileBytes, bytes, error);
}

bool podofoAvailable()
{
    preparePoDoFo();
    return nestingBoundInForce;
}

PdfStructure checkPdfStructure(const QByteArray& bytes, const QString& name, QString* reason)
{
    PdfStructure structure = PdfStructure::Sound;
    guarded(name, reason,
            [&] {
                LoadedPdf pdf;
                pdf.bytes = bytes;
                return readLoadedPdf(name, &pdf, &structure, reason);
            },
            &structure);
    return structure;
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
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        PoDoFo::PdfMemDocument& document = loaded.document;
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
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        PoDoFo::PdfMemDocument& document = loaded.document;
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
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        PoDoFo::PdfMemDocument& document = loaded.document;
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
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        PoDoFo::PdfMemDocument& document = loaded.document;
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
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        PoDoFo::PdfMemDocument& document = loaded.document;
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
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        PoDoFo::PdfMemDocument& document = loaded.document;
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
    // The other file is read whole first: a reason about it names it.
    auto appended = std::make_shared<LoadedPdf>();
    if (!guarded(otherName, error, [&] {
            if (!loadPdf(other, appended.get(), error))
                return false;
            // Every object is parsed now, each stream read.
            for (PoDoFo::PdfObject* object : appended->document.GetObjects())
                static_cast<void>(object->HasStream());
            return true;
        }))
        return false;
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        if (!appendPages(loaded, *appended))
            return fail(reason, Texts::tr("Le pagine di %1 non si possono aggiungere: il suo albero delle pagine non "
                                          "è leggibile.")
                                    .arg(otherName));
        return true;
    });
}

bool podofoSetMetadata(const QString& pdf, const PdfMetadataValues& values, QString* error)
{
    return editPdf(pdf, error, [&](LoadedPdf& loaded, QString* reason) {
        using namespace PoDoFo;
        PdfInfo* info = loaded.document.GetInfo();
        if (!info)
            return fail(reason, Texts::tr("Le informazioni del documento non sono leggibili."));
        const auto text = [](const QString& value) {
            const QByteArray utf8 = value.toUtf8();
            return PdfString(reinterpret_cast<const pdf_utf8*>(utf8.constData()), pdf_long(utf8.size()));
        };
        // A field that reads as it is stays as it is stored.
        if (textOf(info->GetTitle()) != values.title)
            info->SetTitle(text(values.title));
        if (textOf(info->GetAuthor()) != values.author)
            info->SetAuthor(text(values.author));
        if (textOf(info->GetSubject()) != values.subject)
            info->SetSubject(text(values.subject));
        if (textOf(info->GetKeywords()) != values.keywords)
            info->SetKeywords(text(values.keywords));
        return true;
    });
}

bool podofoMetadata(const QString& pdf, PdfMetadataValues* values, QString* error)
{
    return guarded(QFileInfo(pdf).fileName(), error, [&] {
        LoadedPdf loaded;
        if (!loadPdf(pdf, &loaded, error))
            return false;
        const PoDoFo::PdfInfo* info = loaded.document.GetInfo();
        if (!info)
            return fail(error, Texts::tr("Le informazioni del documento non sono leggibili."));
        *values = PdfMetadataValues{textOf(info->GetTitle()), textOf(info->GetAuthor()), textOf(info->GetSubject()),
                                    textOf(info->GetKeywords())};
        return true;
    });
}
