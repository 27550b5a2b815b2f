/*
 * Paints a fixed-size, see-through panel with a status dot, a state line, a text line and level
 * bars. The setters only store the new state, text or levels; a 33 ms timer moves the displayed
 * levels towards the stored targets, and paintEvent() draws from these members without changing
 * them. Idle stops the timer and hides the panel, and every other state shows it and starts the
 * timer.
 */
#include "audio/dictationoverlay.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Length of both level lists and bound of the bar loops, so neither list may change its size.
constexpr int barCount = 24;

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(DictationOverlay)
};

} // namespace

DictationOverlay::DictationOverlay(QWidget* parent)
    : QWidget(parent)
    , targetLevels(barCount, 0.0f)
    , displayedLevels(barCount, 0.0f)
{
    setObjectName(QStringLiteral("dictationOverlay"));
    setFixedSize(492, 126);
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through the panel to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animationTimer.setInterval(33);
    QObject::connect(&animationTimer, &QTimer::timeout, this, [this] { advanceAnimation(); });
    hide();
}

DictationOverlay::~DictationOverlay() = default;

void DictationOverlay::setState(DictationController::State newState)
{
    state = newState;
    if (newState == DictationController::Idle) {
        animationTimer.stop();
        hide();
        return;
    }
    // A new run begins with an empty transcript; Listening and Transcribing keep the text shown so
    // far.
    if (newState == DictationController::Starting)
        transcript.clear();
    show();
    raise();
    animationTimer.start();
    update();
}

void DictationOverlay::setTranscript(const QString& text)
{
    transcript = text;
    update();
}

void DictationOverlay::setLevels(const QList<float>& levels)
{
    // A shorter list sets only the first bars and the others keep their old targets. No repaint is
    // asked for here, as the next timer tick does it.
    const qsizetype count = std::min<qsizetype>(levels.size(), barCount);
    for (qsizetype i = 0; i < count; ++i) {
        const float value = levels[i];
        targetLevels[i] = value > 0.0f ? std::min(value, 1.0f) : 0.0f;   // NaN fails "> 0"
    }
}

void DictationOverlay::advanceAnimation()
{
    for (int i = 0; i < barCount; ++i) {
        // Outside Listening the bars sink to 0, although targetLevels keeps its last values.
        const float target = state == DictationController::Listening ? targetLevels[i] : 0.0f;
        const float current = displayedLevels[i];
        // Each step covers a fixed share of the gap that is left: towards 1 a bar goes 0, 0.42,
        // 0.6636, and towards 0 it goes 1, 0.82, 0.6724.
        const float rate = target > current ? 0.42f : 0.18f;
        displayedLevels[i] = current + (target - current) * rate;
    }
    update();
}

void DictationOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();

    painter.setPen(QPen(QColor(QStringLiteral("#668fb9")), 1));
    painter.setBrush(QColor(14, 29, 53, 239));
    painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 18, 18);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(state == DictationController::Listening ? QStringLiteral("#77e4d1")
                                                                    : QStringLiteral("#789abf")));
    painter.drawEllipse(QRectF(18.5, 19.5, 11, 11));

    if (state == DictationController::Idle)
        return;

    QString stateText;
    switch (state) {
    case DictationController::Starting:
        stateText = Texts::tr("Attendo il microfono...");
        break;
    case DictationController::Listening:
        stateText = recordingMode ? Texts::tr("Registrazione in corso  ·  Stop per terminare")
                                  : Texts::tr("In ascolto  ·  F12 per terminare");
        break;
    case DictationController::Transcribing:
        stateText = Texts::tr("Trascrizione in corso...");
        break;
    case DictationController::Idle:
        break;
    }
    QFont stateFont = font();
    stateFont.setWeight(QFont::Bold);
    stateFont.setPixelSize(14);
    painter.setFont(stateFont);
    painter.setPen(QColor(QStringLiteral("#dfeeff")));
    painter.drawText(QRectF(39, 11, w - 54, 28), Qt::AlignLeft | Qt::AlignVCenter, stateText);

    QFont lineFont = font();
    lineFont.setWeight(QFont::Normal);
    lineFont.setPixelSize(13);
    painter.setFont(lineFont);
    painter.setPen(QColor(QStringLiteral("#acc7e5")));
    QString line;
    if (recordingMode)
        line = Texts::tr("Audio salvato nel documento");
    else if (!transcript.isEmpty())
        line = transcript;
    else
        line = Texts::tr("Parla nel microfono");
    // Cut on the left, so the latest words of a long transcript stay visible.
    line = QFontMetrics(lineFont).elidedText(line, Qt::ElideLeft, w - 48);
    painter.drawText(QRectF(22, 38, w - 44, 26), Qt::AlignLeft | Qt::AlignVCenter, line);

    for (int i = 0; i < barCount; ++i) {
        const double hue = 0.57 + 0.21 * double(i) / double(std::max(barCount - 1, 1));
        painter.setBrush(QColor::fromHsvF(float(hue), 0.72f, 0.98f, 1.0f));
        // Bars stand on y = 111 and grow upwards, from 5 pixels at level 0 to 43 at level 1. The
        // last one starts at 22 + 19.1 * 23 = 461.3 and ends at 472.3, inside the width of 492.
        const double barHeight = 5.0 + 38.0 * double(displayedLevels[i]);
        painter.drawRoundedRect(QRectF(22.0 + 19.1 * i, 111.0 - barHeight, 11.0, barHeight), 3.2, 3.2);
    }
}
