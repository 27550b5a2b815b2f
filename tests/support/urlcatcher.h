#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace corvala::test {

// Records the addresses the desktop would have opened: register it with
// QDesktopServices::setUrlHandler(scheme, &catcher, "open").
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace corvala::test
