#pragma once

#include "audio/dictationcontroller.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

// The floating panel shown while the user dictates or records: a status dot,
// a state line, the running transcript (or a hint) and 24 animated level bars.
class DictationOverlay : public QWidget
{
public:
    explicit DictationOverlay(QWidget* parent = nullptr);
    ~DictationOverlay() override;

    void setState(DictationController::State state);
    void setTranscript(const QString& text);
    void setLevels(const QList<float>& levels);

    // Set by the windows while a recording, not dictation, is shown.
    bool recordingMode = false;

    DictationController::State currentState() const { return state; }
    QString currentTranscript() const { return transcript; }
    const QList<float>& targetBarLevels() const { return targetLevels; }
    const QList<float>& displayedBarLevels() const { return displayedLevels; }
    bool isAnimating() const { return animationTimer.isActive(); }

    // One animation step (the timer runs it every 33 ms): bars move towards
    // their targets, rising fast and sinking slowly.
    void advanceAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DictationController::State state = DictationController::Idle;
    QString transcript;
    QList<float> targetLevels;
    QList<float> displayedLevels;
    QTimer animationTimer;
};
