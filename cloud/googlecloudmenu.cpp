// The "&Cloud" menu, the account badge in the menu bar and the Drive browser.
// Every window that installs the menu follows the one client.

#include "cloud/googlecloudmenu.h"
#include "cloud/googlecloudmenu_p.h"

#include "app/messageboxes.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    // Gives the struct a static tr() that looks texts up under the context "GoogleCloudMenu". The
    // QT_TRANSLATE_NOOP calls in installGoogleDriveMenu name the same context; if the two
    // differed, the menu labels would no longer find their translations.
    Q_DECLARE_TR_FUNCTIONS(GoogleCloudMenu)
};

// The windows that show the menu, and the one whose command started the
// latest operation: a failure is told once, there.
struct CloudWindows
{
    // A destroyed window leaves a null entry here until failureBoxWindow() next removes it.
    QList<QPointer<QMainWindow>> windows;
    // Null before the first command and again once that window is destroyed; failureBoxWindow()
    // then has to pick another.
    QPointer<QMainWindow> starter;
};

// One registry for the whole process, built on first use.
CloudWindows& cloudWindows()
{
    static CloudWindows registry;
    return registry;
}

// Called before the client is given the work, so that even a failure reported at once finds the
// right window.
void noteStarter(QMainWindow* window)
{
    cloudWindows().starter = window;
}

// Every window hears of a failure, and each compares itself with this result, so a single one
// shows the box. The choice falls on the starter, then the active window, then the first visible
// one, then the first still alive; null when none is left.
QMainWindow* failureBoxWindow()
{
    CloudWindows& registry = cloudWindows();
    // The null entries must go first: the loop over visible windows below dereferences each
    // pointer without a test.
    registry.windows.removeIf([](const QPointer<QMainWindow>& w) { return w.isNull(); });
    if (registry.starter)
        return registry.starter;
    QWidget* active = QApplication::activeWindow();
    // The active window may be a dialog or another window without the menu; it then matches
    // nothing and the search goes on.
    for (const QPointer<QMainWindow>& w : std::as_const(registry.windows)) {
        if (w == active)
            return w;
    }
    for (const QPointer<QMainWindow>& w : std::as_const(registry.windows)) {
        if (w->isVisible())
            return w;
    }
    return registry.windows.isEmpty() ? nullptr : registry.windows.first().data();
}

// Width the bar's own menus take, measured as the bar measures its items.
int menusWidth(const QMenuBar* bar)
{
    // The sum opens with the panel and margin on both sides plus one spacing, and each item adds
    // its own width and another spacing. Three items of 50, 60 and 70 with a spacing of 4 give 180
    // + 16, plus the panel and margins.
    const QStyle* style = bar->style();
    const int spacing = style->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, bar);
    int width = 2 * style->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, bar)
              + 2 * style->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar) + spacing;
    const QList<QAction*> actions = bar->actions();
    for (const QAction* action : actions) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        QSize size;
        // An icon takes precedence over the text: an action with both is measured by its icon
        // alone.
        if (!action->icon().isNull()) {
            const int side = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, bar);
            size = QSize(side, side);
        } else if (!action->text().isEmpty()) {
            // TextShowMnemonic leaves the ampersand out of the width, so "&File" is measured as
            // "File".
            size = bar->fontMetrics().size(Qt::TextShowMnemonic, action->text());
        }
        QStyleOptionMenuItem option;
        option.initFrom(bar);
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType = QStyleOptionMenuItem::NotCheckable;
        option.text = action->text();
        option.icon = action->icon();
        option.fontMetrics = bar->fontMetrics();
        option.menuRect = bar->rect();
        // The style turns the bare content size into the item's full size, so the result follows
        // the style in use.
        size = style->sizeFromContents(QStyle::CT_MenuBarItem, &option, size, bar);
        if (!size.isEmpty())
            width += size.width() + spacing;
    }
    return width;
}

// The account badge in the menu bar's corner. The bar gives its menus only
// the room the corner widget leaves, and moves the menus that do not fit
// into an overflow button; so the badge asks for its label only while the
// menus keep their room beside it, and shows the picture alone otherwise.
// Hidden (no account), it asks for no room at all, even though the bar sizes
// itself by its corner widget.
class AccountWidget : public QWidget
{
public:
    explicit AccountWidget(QMenuBar* bar)
        : QWidget(bar)
        , bar(bar)
    {
    }

    // The connected label, which gives way, and the picture, which stays.
    void setParts(QLabel* connectedLabel, QWidget* accountPicture)
    {
        // The badge only points to the parts. Both must also sit in its layout, whose margins and
        // spacing enter the size sums; until they are set, the badge asks for no room.
        label = connectedLabel;
        picture = accountPicture;
    }

    // With a picture of 50 including margins, a spacing of 7 and a label of 165, the full width is
    // 222. In a bar of 800, menus of 500 leave room for it (722), while menus of 600 do not (822),
    // so the hint drops to 50.
    QSize sizeHint() const override
    {
        // isHidden() tells whether the badge itself was hidden, not whether its window is on
        // screen yet, so a hint asked for before the window is shown is already right.
        if (isHidden() || !label || !picture)
            return QSize(0, 0);
        const QSize full = fullSize();
        return menusWidth(bar) + full.width() <= bar->width() ? full : pictureOnlySize();
    }
    // The smallest size is the picture without the label, so the bar can narrow the badge without
    // cutting the picture.
    QSize minimumSizeHint() const override
    {
        return isHidden() || !label || !picture ? QSize(0, 0) : pictureOnlySize();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The label follows the width really granted, not the one asked for. The threshold comes
        // from the label's own hint, which hiding does not change, so the label can come back when
        // the badge widens.
        if (label && picture)
            label->setVisible(width() >= fullSize().width());
        QWidget::resizeEvent(event);
    }

private:
    QSize pictureOnlySize() const
    {
        // The hint is held between the picture's minimum and maximum, as a layout would do. The
        // avatar is fixed at 34 by 34, so margins of 8 and 2 give 50 by 38.
        const QMargins margins = layout()->contentsMargins();
        const QSize size = picture->sizeHint().expandedTo(picture->minimumSize()).boundedTo(picture->maximumSize());
        return size.grownBy(margins);
    }
    // Summed by hand because a layout leaves hidden widgets out of its size hint: once the label
    // was hidden, the layout would no longer count it. The picture's size already holds the
    // margins, so only the label and one spacing are added to the width.
    QSize fullSize() const
    {
        label->ensurePolished();  // the style sheet sets its weight
        const QSize labelSize = label->sizeHint();
        const QSize pictureSize = pictureOnlySize();
        return QSize(pictureSize.width() + labelSize.width() + layout()->spacing(),
                     qMax(pictureSize.height(), labelSize.height() + layout()->contentsMargins().top()
                                                    + layout()->contentsMargins().bottom()));
    }

    QMenuBar* bar;
    QLabel* label = nullptr;
    QWidget* picture = nullptr;
};

void showCloudBox(QWidget* parent, QMessageBox::Icon icon, const QString& message)
{
    showMessageBox(parent, icon, Texts::tr("Google Drive"), message);
}

// Reads a picture whose size is sane for a badge; a null image otherwise.
QImage readBadgePicture(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes come without a file name, so the format is recognised from the content.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The size is checked before the pixels are decoded, so an oversized picture is turned down
    // without memory for its full image. A format that cannot tell its size gives an invalid one
    // and is refused too.
    if (!size.isValid() || size.width() > 4096 || size.height() > 4096)
        return QImage();
    return reader.read();
}

// Drawn at the 64 pixels accountIcon() works in, so it goes through the scaling there unchanged.
QImage fallbackBadge()
{
    QImage badge(64, 64, QImage::Format_ARGB32_Premultiplied);
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#4285f4")));
    // The inset of two pixels leaves a disc of 60, whose smoothed edge stays inside the circle
    // accountIcon() clips to.
    painter.drawEllipse(QRect(0, 0, 64, 64).adjusted(2, 2, -2, -2));
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("G"));
    return badge;
}

// Starts the download and returns; the file is opened later, from the finished callback. The
// progress dialog is a child of the window and may die with it, so both are held through QPointer.
void openDownloaded(const QPointer<QMainWindow>& window, GoogleDriveClient* client,
                    const std::function<bool(const QString&)>& openFile, const GoogleDriveFile& file)
{
    // Noted again here, since another window may have started something while the list was loading
    // or being browsed.
    noteStarter(window);
    // Shown once the download has run for a moment; its Cancel stops it.
    QPointer<QProgressDialog> progress = new QProgressDialog(window);
    progress->setObjectName(QStringLiteral("googleDriveDownloadProgress"));
    progress->setWindowTitle(Texts::tr("Google Drive"));
    progress->setLabelText(Texts::tr("Download di %1 da Google Drive…").arg(file.name));
    progress->setCancelButtonText(Texts::tr("Annulla"));
    // With auto close and auto reset on, the dialog would reset and hide itself on reaching its
    // maximum; here it stays until the finished callback deletes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(downloadProgressDelayMs());
    // An empty range shows a busy indicator, which stays until the first report with a known
    // total.
    progress->setRange(0, 0);

    // A report that comes after the dialog is gone, or without a total, is dropped.
    const auto showProgress = [progress](qint64 received, qint64 total) {
        if (!progress || total <= 0)
            return;
        progress->setRange(0, 1000);
        // Progress is counted in thousandths because the dialog takes an int, which large byte
        // counts would overflow. 3 MiB of 12 MiB gives 3145728 * 1000 / 12582912 = 250; the bounds
        // hold a count beyond the total at 1000.
        progress->setValue(int(qBound(qint64(0), received * 1000 / total, qint64(1000))));
    };
    const quint64 download = client->downloadFile(
        file,
        [window, openFile, progress](const QString& localPath, const QString& error) {
            // Runs on success, failure and cancellation alike. Deleting a null pointer does
            // nothing, so a dialog that went away with its window needs no test.
            delete progress.data();
            if (!window)
                return;
            // Opened from the event loop, not from inside the network reply's handler.
            QTimer::singleShot(0, window.data(), [window, openFile, localPath, error] {
                // A cancelled download is told from a failure by its text alone, so the client
                // must pass exactly this string. It is what the user asked for, hence a passing
                // status message and no box.
                if (error == GoogleDriveClient::cancelledDownloadText()) {
                    window->statusBar()->showMessage(error, 7000);
                    return;
                }
                if (!error.isEmpty()) {
                    showCloudBox(window, QMessageBox::Warning, error);
                    return;
                }
                // A missing opener and one that returns false end in the same message.
                if (!openFile || !openFile(localPath))
                    showCloudBox(window, QMessageBox::Warning,
                                 Texts::tr("Il formato del documento non può essere aperto."));
            });
        },
        showProgress);
    // The number to cancel is known only once downloadFile() has returned, so Cancel is connected
    // here. If the callback already ran inside that call, the dialog is gone and there is nothing
    // to connect.
    if (progress)
        QObject::connect(progress, &QProgressDialog::canceled, client,
                         [client, download] { client->cancelDownload(download); });
}

void browseFiles(const QPointer<QMainWindow>& window, GoogleDriveClient* client,
                 const std::function<bool(const QString&)>& openFile, const QList<GoogleDriveFile>& files,
                 const QString& error)
{
    if (!error.isEmpty()) {
        showCloudBox(window, QMessageBox::Warning, error);
        return;
    }
    // exec() runs a nested event loop in which the window, and this child dialog with it, can be
    // destroyed; the QPointer shows that afterwards.
    QPointer<QDialog> dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("googleDriveBrowser"));
    dialog->setWindowTitle(Texts::tr("Apri da Google Drive"));
    dialog->resize(650, 430);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(Texts::tr("Documenti disponibili per Corvala+"), dialog);
    heading->setStyleSheet(QStringLiteral("font-size:17px;font-weight:650"));
    layout->addWidget(heading);

    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("googleDriveFileList"));
    list->setAlternatingRowColors(true);
    for (int i = 0; i < files.size(); ++i) {
        auto* item = new QListWidgetItem(driveFileItemText(files.at(i)), list);
        // The row carries its index in `files`, which is read back after the dialog closes.
        item->setData(Qt::UserRole, i);
        item->setSizeHint(QSize(0, 48));
    }
    // This row gets no index, so accepting the dialog by a double click on it opens nothing.
    if (files.isEmpty())
        new QListWidgetItem(Texts::tr("Nessun documento disponibile"), list);
    layout->addWidget(list, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Open)->setEnabled(!files.isEmpty());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);

    const int result = dialog->exec();
    if (!dialog)
        return;  // the window went away meanwhile
    // Stays -1 when the dialog is cancelled or no row is current, and the range test below then
    // opens nothing.
    int index = -1;
    if (result == QDialog::Accepted && list->currentItem()) {
        bool ok = false;
        index = list->currentItem()->data(Qt::UserRole).toInt(&ok);
        // A row without an index converts to 0, which would mean the first file; only `ok` tells
        // the two apart.
        if (!ok)
            index = -1;
    }
    // The list belongs to the dialog, so the index had to be read before this.
    delete dialog;
    if (window && index >= 0 && index < files.size())
        openDownloaded(window, client, openFile, files.at(index));
}

} // namespace

// Empty bytes and a picture that cannot be read both end in the fallback badge, so the icon is
// never blank.
QIcon accountIcon(const QByteArray& data)
{
    QImage picture = data.isEmpty() ? QImage() : readBadgePicture(data);
    if (picture.isNull())
        picture = fallbackBadge();
    QImage badge(64, 64, QImage::Format_ARGB32_Premultiplied);
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 64, 64));
    painter.setClipPath(circle);
    // The shorter side is scaled to 64 and the longer one runs over equally on both sides. A 200
    // by 100 picture becomes 128 by 64 and is drawn at x = -32, which shows its middle.
    const QImage scaled = picture.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter.drawImage(QPoint((64 - scaled.width()) / 2, (64 - scaled.height()) / 2), scaled);
    painter.end();
    return QIcon(QPixmap::fromImage(badge));
}

// In milliseconds. It returns a reference, so a caller can change the delay; openDownloaded()
// reads it for each new dialog, and one already made keeps its value.
int& downloadProgressDelayMs()
{
    static int delay = 800;
    return delay;
}

QString driveFileItemText(const GoogleDriveFile& file)
{
    // A time that does not parse leaves the date empty, and the row still shows the name and size.
    const QDateTime modified = QDateTime::fromString(file.modifiedTime, Qt::ISODateWithMs);
    const QString when = modified.isValid() ? modified.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
    // Rounded down, but never below 1: 0 and 2047 bytes both show 1 KB, 5000 bytes show 4 KB.
    const qint64 kilobytes = file.size < 2048 ? 1 : file.size / 1024;
    // The three texts go in by one arg() call, which fills the places in a single pass; with
    // chained calls, a file name holding "%2" would be filled in as well.
    return QStringLiteral("%1\n%2   \u00b7   %3 KB").arg(file.name, when, QString::number(kilobytes));
}

void showDriveBrowser(QMainWindow* window, GoogleDriveClient* client,
                      const std::function<bool(const QString&)>& openFile)
{
    QPointer<QMainWindow> guard(window);
    // The answer can come after the window has closed, so the guard is tested on arrival. The
    // window is also the timer's context, so a window destroyed before the timer fires cancels the
    // call.
    client->listFiles([guard, client, openFile](const QList<GoogleDriveFile>& files, const QString& error) {
        if (!guard)
            return;
        // The dialog runs from the event loop, not from inside the network reply's handler.
        QTimer::singleShot(0, guard.data(), [guard, client, openFile, files, error] {
            browseFiles(guard, client, openFile, files, error);
        });
    });
}

void installGoogleDriveMenu(QMainWindow* window, QAction* before,
                            std::function<QString()> currentDocumentPath,
                            std::function<bool()> saveCurrentDocument,
                            std::function<bool(const QString&)> openFile)
{
    if (!window)
        return;
    GoogleDriveClient* client = GoogleDriveClient::instance();
    QMenuBar* bar = window->menuBar();

    auto* menu = new QMenu(Texts::tr("&Cloud"), bar);
    menu->setObjectName(QStringLiteral("googleDriveMenu"));
    // Takes the untranslated label: QT_TRANSLATE_NOOP at the calls marks it for lupdate, and tr()
    // looks it up here.
    const auto addAction = [menu](const char* name, const char* label) {
        QAction* action = menu->addAction(Texts::tr(label));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    QAction* connectAction = addAction("googleDriveConnectAction", QT_TRANSLATE_NOOP("GoogleCloudMenu", "Collega Google Drive…"));
    QAction* openAction = addAction("googleDriveOpenAction", QT_TRANSLATE_NOOP("GoogleCloudMenu", "Apri da Google Drive…"));
    QAction* saveAction = addAction("googleDriveSaveAction", QT_TRANSLATE_NOOP("GoogleCloudMenu", "Salva su Google Drive"));
    QAction* syncAction = addAction("googleDriveSyncAction", QT_TRANSLATE_NOOP("GoogleCloudMenu", "Sincronizza documento"));
    menu->addSeparator();
    QAction* configureAction = addAction("googleDriveConfigureAction", QT_TRANSLATE_NOOP("GoogleCloudMenu", "Configura credenziali OAuth…"));
    QAction* disconnectAction = addAction("googleDriveDisconnectAction", QT_TRANSLATE_NOOP("GoogleCloudMenu", "Disconnetti Google Drive"));
    bar->insertMenu(before, menu);

    // The first menu ("&File" in both windows) offers opening and saving too.
    const QList<QAction*> barActions = bar->actions();
    // Looked up after the insertion, so in a bar that was empty, or when `before` was its first
    // action, the first menu is the new one itself; the test below keeps it from getting its own
    // actions twice.
    QMenu* firstMenu = barActions.isEmpty() ? nullptr : barActions.first()->menu();
    if (firstMenu && firstMenu != menu) {
        firstMenu->addSeparator();
        // The same QAction objects go into this menu, the Cloud menu and the avatar's menu, so
        // refresh() enables or disables them in all places at once.
        firstMenu->addAction(openAction);
        firstMenu->addAction(saveAction);
    }

    auto* accountWidget = new AccountWidget(bar);
    accountWidget->setObjectName(QStringLiteral("googleDriveAccountWidget"));
    auto* accountLayout = new QHBoxLayout(accountWidget);
    accountLayout->setContentsMargins(8, 2, 8, 2);
    accountLayout->setSpacing(7);
    auto* connectedLabel = new QLabel(Texts::tr("Connesso a Google Drive"), accountWidget);
    connectedLabel->setObjectName(QStringLiteral("googleDriveConnectedLabel"));
    connectedLabel->setStyleSheet(QStringLiteral("color:#335675;font-weight:600"));
    accountLayout->addWidget(connectedLabel);
    auto* avatar = new QToolButton(accountWidget);
    avatar->setObjectName(QStringLiteral("googleDriveAvatar"));
    avatar->setAutoRaise(true);
    avatar->setIconSize(QSize(28, 28));
    avatar->setFixedSize(34, 34);
    avatar->setPopupMode(QToolButton::InstantPopup);
    accountLayout->addWidget(avatar);
    accountWidget->setParts(connectedLabel, avatar);
    auto* avatarMenu = new QMenu(avatar);
    QAction* accountAction = avatarMenu->addAction(QString());
    // Only a caption for the account's name, so it cannot be chosen.
    accountAction->setEnabled(false);
    avatarMenu->addSeparator();
    avatarMenu->addAction(openAction);
    avatarMenu->addAction(saveAction);
    avatarMenu->addSeparator();
    avatarMenu->addAction(disconnectAction);
    avatar->setMenu(avatarMenu);
    bar->setCornerWidget(accountWidget, Qt::TopRightCorner);

    cloudWindows().windows.append(window);

    // Brings the window's actions and badge in line with the client's present state. It reads
    // everything afresh, so it can run any number of times and for either signal.
    const auto refresh = [client, accountWidget, accountAction, connectAction, openAction, saveAction,
                          syncAction, disconnectAction, avatar] {
        const bool connected = client->isConnected();
        const QString account = client->accountName();
        accountWidget->setVisible(connected);
        accountAction->setText(account.isEmpty() ? Texts::tr("Account Google") : account);
        // The name replaces the invitation to connect only when there is one; a connected account
        // without a name leaves the text as it is.
        connectAction->setText(connected && !account.isEmpty() ? Texts::tr("Google Drive: %1").arg(account)
                                                               : Texts::tr("Collega Google Drive…"));
        for (QAction* action : {openAction, saveAction, syncAction, disconnectAction})
            action->setEnabled(connected);
        avatar->setIcon(accountIcon(client->avatarData()));
    };

    // Saving comes first because the upload is given a path, not the text: the edits must be on
    // disk by then. The path is asked for afterwards, since saving may be what gives a new
    // document its path.
    const auto saveToDrive = [window, client, currentDocumentPath, saveCurrentDocument] {
        if (saveCurrentDocument && !saveCurrentDocument())
            return;  // the window has told why, or the user cancelled
        const QString path = currentDocumentPath ? currentDocumentPath() : QString();
        if (path.isEmpty()) {
            showCloudBox(window, QMessageBox::Information, Texts::tr("Salva prima il documento sul computer."));
            return;
        }
        // Noted only once an upload is certain, so a cancelled save does not take over the
        // failures of another window's operation.
        noteStarter(window);
        client->uploadFile(path);
    };

    QObject::connect(connectAction, &QAction::triggered, window, [window, client] {
        noteStarter(window);
        client->connectAccount(window);
    });
    QObject::connect(openAction, &QAction::triggered, window, [window, client, openFile] {
        noteStarter(window);
        window->statusBar()->showMessage(Texts::tr("Lettura dei documenti Google Drive…"));
        showDriveBrowser(window, client, openFile);
    });
    QObject::connect(saveAction, &QAction::triggered, window, saveToDrive);
    QObject::connect(syncAction, &QAction::triggered, window, saveToDrive);
    QObject::connect(configureAction, &QAction::triggered, window,
                     [window, client] { client->configure(window, nullptr); });
    QObject::connect(disconnectAction, &QAction::triggered, window, [window, client] {
        noteStarter(window);
        client->disconnectAccount();
    });

    // The window is the context of these connections, so they end with it, while the client goes
    // on serving the other windows.
    QObject::connect(client, &GoogleDriveClient::connectionChanged, window, refresh);
    QObject::connect(client, &GoogleDriveClient::avatarChanged, window, refresh);
    // Shown without a time limit, so it stays until another message replaces it, normally the
    // result of the operation.
    QObject::connect(client, &GoogleDriveClient::operationStarted, window,
                     [window](const QString& message) { window->statusBar()->showMessage(message); });
    QObject::connect(client, &GoogleDriveClient::operationFinished, window,
                     [window](bool success, const QString& message) {
                         window->statusBar()->showMessage(message, 7000);
                         // The status bar of every window tells the result, but a failure opens
                         // its box only in the chosen one.
                         if (!success && failureBoxWindow() == window)
                             showCloudBox(window, QMessageBox::Warning, message);
                     });
    // The signals tell only of later changes; a window opened when the account is already
    // connected needs its first state set here.
    refresh();
}
