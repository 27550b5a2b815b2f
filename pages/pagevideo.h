#pragma once

// Videos in page documents. A video is not embedded: it is a poster picture
// (a play button and a title) whose link names the video. An online video
// ("corv-video:youtube:" + its 11-character id) opens in the web browser; a
// local one ("corv-video:local:" + URL-safe Base64 of its path, see
// pagelayoutfile.h) plays in a modal player dialog.

#include <QDialog>
#include <QImage>
#include <QString>
#include <QUrl>

class QAudioOutput;
class QMediaPlayer;
class QSlider;
class QTextEdit;
class QVideoWidget;

extern const char YouTubeVideoPrefix[];
// Where posters come from: "corv-video-poster-<uuid>.png".
extern const char VideoPosterPrefix[];

// The 11-character video id of an address typed by the user, or an empty
// string: a short link ("/<id>"), a watch page ("/watch?v=<id>"), a
// "/shorts/<id>" or "/embed/<id>" page of the video site. Host names are
// compared without case, paths with case.
QString youTubeVideoId(const QString& address);
// True for exactly 11 characters of A-Z, a-z, 0-9, "_" and "-".
bool isYouTubeVideoId(const QString& id);
// The watch page of an id, opened in the browser.
QUrl youTubeWatchUrl(const QString& id);

// The poster, 480 x 270: a gradient card, a play button, the title (shortened
// in the middle when long) and "Doppio clic per riprodurre".
QImage videoPoster(const QString& title);

enum class VideoInsertResult {
    Inserted,
    MissingFile,     // a local file that does not exist: nothing inserted
    InvalidAddress,  // an online address without a usable id
};

// Inserts a poster for a local file (online false) or an address of the
// video site (online true) at the editor's text cursor, shown 400 x 225, its
// link in the image's anchor.
VideoInsertResult insertPageVideo(QTextEdit* editor, const QString& source, bool online);

// What a video link asks for.
struct VideoLinkTarget
{
    enum Kind {
        Online,     // `id` holds a valid video id
        Local,      // `path` holds the absolute path of the video file
        Malformed,  // a video link that does not decode
        Other,      // not a video link
    };
    Kind kind = Other;
    QString id;
    QString path;
};

// Decodes a video link strictly. A relative local path is resolved against
// the folder of `documentPath` (the working folder for an untitled one).
VideoLinkTarget resolveVideoLink(const QString& link, const QString& documentPath);

// The modal player of a local video: the picture, "Riproduci / Pausa",
// "Stop" and a volume slider. The player stops when the dialog closes.
class VideoPlayerDialog : public QDialog
{
public:
    explicit VideoPlayerDialog(const QString& path, QWidget* parent = nullptr);
    ~VideoPlayerDialog() override;

    QMediaPlayer* player() const { return mediaPlayer; }
    QAudioOutput* audioOutput() const { return audio; }
    QVideoWidget* videoWidget() const { return video; }

    // Starts playing and runs the dialog; the player is stopped afterwards.
    int exec() override;

    void playPause();

private:
    QMediaPlayer* mediaPlayer = nullptr;
    QAudioOutput* audio = nullptr;
    QVideoWidget* video = nullptr;
    QSlider* volume = nullptr;
};
