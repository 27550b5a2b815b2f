// Videos of page documents: links, posters and the player dialog.
#include "pages/pagevideo.h"

#include "pages/pagelayoutfile.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMediaPlayer>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrlQuery>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoWidget>

// Pictures stand in for videos here: a document holds only a painted poster whose anchor carries a
// link, and the video itself stays outside. Inserting first turns the source into a link, then
// registers the poster under a fresh name and puts an image of that name at the caret. Later the
// link is decoded against the document's folder into an online id or a local path. Ids pass the
// same check in both directions. The dialog at the end plays a local path.
const char YouTubeVideoPrefix[] = "corv-video:youtube:";
const char VideoPosterPrefix[] = "corv-video-poster-";

namespace {

// The common start of online and local links, tested first when a link is decoded. Poster names
// begin with "corv-video-", so the colon keeps them from matching.
constexpr char VideoLinkPrefix[] = "corv-video:";
// Painted at 1.2 times the shown size in both directions (480 / 400 and 270 / 225), so scaling
// down does not distort the picture.
constexpr int PosterWidth = 480;
constexpr int PosterHeight = 270;
constexpr double ShownWidth = 400;
constexpr double ShownHeight = 225;

// The video site's host names.
const char* const ShortHosts[] = {"youtu.be", "www.youtu.be"};
const char* const MainHosts[] = {"youtube.com", "www.youtube.com", "m.youtube.com"};
constexpr char WatchHost[] = "www.youtube.com";

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

// N is deduced from the array, so a host list can grow without a separate count. The comparison is
// case-sensitive; the caller lowers the host first.
template <std::size_t N>
bool isOneOf(const QString& host, const char* const (&hosts)[N])
{
    for (const char* candidate : hosts) {
        if (host == QLatin1String(candidate))
            return true;
    }
    return false;
}

} // namespace

bool isYouTubeVideoId(const QString& id)
{
    // Built on the first call and reused. The match may start anywhere, so without the anchors a
    // longer text containing 11 fitting characters would pass.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return pattern.match(id).hasMatch();
}

QString youTubeVideoId(const QString& address)
{
    // Reading it as user input supplies a missing scheme; otherwise "youtu.be/<id>" would parse as
    // a bare path with an empty host.
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    const QString host = url.host().toLower();
    const QString path = url.path();
    QString id;
    if (isOneOf(host, ShortHosts)) {
        // Only the first path segment counts: "/abc/def" gives "abc".
        id = path.mid(1).section(QLatin1Char('/'), 0, 0);
    } else if (isOneOf(host, MainHosts)) {
        // The watch id is looked up by key, so other parameters may surround it. "/shorts/abc"
        // splits into "", "shorts" and "abc", hence index 2; value() gives an empty string if it
        // is absent.
        if (path == QLatin1String("/watch"))
            id = QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        else if (path.startsWith(QLatin1String("/shorts/")) || path.startsWith(QLatin1String("/embed/")))
            id = path.split(QLatin1Char('/')).value(2);
    }
    // An unknown host or path leaves the id empty, which fails here like a badly formed one.
    return isYouTubeVideoId(id) ? id : QString();
}

QUrl youTubeWatchUrl(const QString& id)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QLatin1String(WatchHost));
    url.setPath(QStringLiteral("/watch"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), id);
    url.setQuery(query);
    return url;
}

QImage videoPoster(const QString& title)
{
    QImage poster(PosterWidth, PosterHeight, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined pixels; clearing them also leaves the corners outside the rounded
    // card transparent.
    poster.fill(Qt::transparent);
    QPainter painter(&poster);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(0, 0, PosterWidth, PosterHeight);
    gradient.setColorAt(0, QColor(QStringLiteral("#183752")));
    gradient.setColorAt(1, QColor(QStringLiteral("#33427d")));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(2, 2, 476, 266), 12, 12);

    painter.setBrush(QColor(255, 255, 255, 225));
    // The circle's centre is (240, 116): halfway across the 480 pixels, and level with the
    // triangle's tip.
    painter.drawEllipse(QRectF(201, 77, 78, 78));
    painter.setBrush(QColor(QStringLiteral("#234b7c")));
    const QPolygon triangle({QPoint(230, 94), QPoint(230, 138), QPoint(264, 116)});
    painter.drawPolygon(triangle, Qt::OddEvenFill);

    QFont font = painter.font();
    font.setPixelSize(20);
    font.setWeight(QFont::Weight(700));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The 430 pixel limit fits the 440 pixel text box. Cutting the middle keeps the end of a file
    // name, with its extension, readable.
    const QString shown = QFontMetrics(font).elidedText(title, Qt::ElideMiddle, 430);
    painter.drawText(QRect(QPoint(20, 185), QPoint(459, 219)), Qt::AlignCenter, shown);

    font.setPixelSize(13);
    font.setWeight(QFont::Weight(400));
    painter.setFont(font);
    painter.drawText(QRect(QPoint(20, 225), QPoint(459, 248)), Qt::AlignCenter, Texts::tr("Doppio clic per riprodurre"));
    painter.end();
    return poster;
}

VideoInsertResult insertPageVideo(QTextEdit* editor, const QString& source, bool online)
{
    QString link;
    QString title;
    if (online) {
        const QString id = youTubeVideoId(source);
        if (id.isEmpty())
            return VideoInsertResult::InvalidAddress;
        link = QLatin1String(YouTubeVideoPrefix) + id;
        title = Texts::tr("Video YouTube");
    } else {
        const QFileInfo file(source);
        if (!file.exists())
            return VideoInsertResult::MissingFile;
        link = localVideoLink(file.absoluteFilePath());
        title = file.fileName();
    }

    QTextImageFormat format;
    // Resources are keyed by name, so a fresh UUID keeps one poster from replacing another's
    // picture, even for the same video.
    format.setName(QLatin1String(VideoPosterPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces)
                   + QStringLiteral(".png"));
    format.setWidth(ShownWidth);
    format.setHeight(ShownHeight);
    format.setAnchor(true);
    format.setAnchorHref(link);
    // Registered before the image is inserted, so the name already resolves when the document lays
    // it out.
    editor->document()->addResource(QTextDocument::ImageResource, QUrl(format.name()), videoPoster(title));
    QTextCursor cursor = editor->textCursor();
    // Text typed after the poster takes the format of the text before it:
    // the poster's link would otherwise go on into every later word.
    QTextCharFormat after = cursor.charFormat();
    // The image properties go too, because the text before the caret may itself be a poster.
    for (int property : {int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref), int(QTextFormat::AnchorName),
                         int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                         int(QTextFormat::ImageHeight), int(QTextFormat::ImageAltText)})
        after.clearProperty(property);
    cursor.insertImage(format);
    cursor.setCharFormat(after);
    // The cursor is a copy; handing it back moves the editor's caret behind the poster.
    editor->setTextCursor(cursor);
    return VideoInsertResult::Inserted;
}

VideoLinkTarget resolveVideoLink(const QString& link, const QString& documentPath)
{
    VideoLinkTarget target;
    if (!link.startsWith(QLatin1String(VideoLinkPrefix)))
        return target;
    // From here the link is known to be a video link, so each early return reports it as malformed
    // until a branch succeeds.
    target.kind = VideoLinkTarget::Malformed;
    if (link.startsWith(QLatin1String(YouTubeVideoPrefix))) {
        const QString id = link.mid(int(qstrlen(YouTubeVideoPrefix)));
        if (isYouTubeVideoId(id)) {
            target.kind = VideoLinkTarget::Online;
            target.id = id;
        }
        // Returns for a bad id too, so a broken online link is not tried as a local one.
        return target;
    }
    QString path;
    if (!decodeLocalVideoLink(link, &path))
        return target;
    if (QFileInfo(path).isRelative()) {
        // With the document at /a/b/doc, "../v.mp4" becomes "/a/v.mp4". Whether the file exists is
        // not checked here.
        const QDir folder(documentPath.isEmpty() ? QDir::currentPath() : QFileInfo(documentPath).absolutePath());
        path = QDir::cleanPath(folder.absoluteFilePath(path));
    }
    target.kind = VideoLinkTarget::Local;
    target.path = path;
    return target;
}

// ---------------------------------------------------------------- Player

VideoPlayerDialog::VideoPlayerDialog(const QString& path, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("impVideoPlayerDialog"));
    setWindowTitle(QFileInfo(path).fileName());
    resize(900, 560);

    auto* layout = new QVBoxLayout(this);
    video = new QVideoWidget(this);
    QPalette dark = video->palette();
    dark.setColor(QPalette::Window, Qt::black);
    video->setPalette(dark);
    // Without this the widget would not paint the black window colour behind the picture.
    video->setAutoFillBackground(true);
    layout->addWidget(video, 1);

    auto* row = new QHBoxLayout;
    auto* playButton = new QPushButton(Texts::tr("Riproduci / Pausa"), this);
    playButton->setObjectName(QStringLiteral("impVideoPlayPause"));
    auto* stopButton = new QPushButton(Texts::tr("Stop"), this);
    stopButton->setObjectName(QStringLiteral("impVideoStop"));
    volume = new QSlider(Qt::Horizontal, this);
    volume->setObjectName(QStringLiteral("impVideoVolume"));
    volume->setRange(0, 100);
    // Set before the slider is connected, so this does not reach the audio output; the 0.8 given
    // to it below must match.
    volume->setValue(80);
    volume->setFixedWidth(120);
    row->addWidget(playButton);
    row->addWidget(stopButton);
    row->addStretch();
    row->addWidget(new QLabel(Texts::tr("Volume"), this));
    row->addWidget(volume);
    layout->addLayout(row);

    mediaPlayer = new QMediaPlayer(this);
    audio = new QAudioOutput(this);
    audio->setVolume(0.8f);
    mediaPlayer->setAudioOutput(audio);
    mediaPlayer->setVideoOutput(video);
    mediaPlayer->setSource(QUrl::fromLocalFile(path));

    connect(playButton, &QPushButton::clicked, this, [this] { playPause(); });
    connect(stopButton, &QPushButton::clicked, mediaPlayer, &QMediaPlayer::stop);
    // The slider's 0 to 100 maps to the output's 0 to 1: 35 gives 0.35.
    connect(volume, &QSlider::valueChanged, this, [this](int value) { audio->setVolume(float(value / 100.0)); });
}

VideoPlayerDialog::~VideoPlayerDialog()
{
    // Covers a dialog played without exec(). The player is a child object, so it still exists at
    // this point.
    mediaPlayer->stop();
}

int VideoPlayerDialog::exec()
{
    // Playback must start first, since the modal loop below returns only once the dialog is
    // closed.
    mediaPlayer->play();
    const int result = QDialog::exec();
    mediaPlayer->stop();
    return result;
}

void VideoPlayerDialog::playPause()
{
    // Paused and stopped both lead to play(): it resumes after a pause and starts over after a
    // stop.
    if (mediaPlayer->playbackState() == QMediaPlayer::PlayingState)
        mediaPlayer->pause();
    else
        mediaPlayer->play();
}
