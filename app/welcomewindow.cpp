#include "app/welcomewindow.h"

#include "app/localization.h"
#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "app/svgpixmap.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Launcher pictures are drawn at twice their logical size so they stay sharp
// on high-density screens.
QPixmap renderSvg(const QString& resource, const QSize& size)
{
    return renderSvgPixmap(resource, size, 2.0);
}

// Button labels by application index; the index is what the suite handler gets.
const char* const ApplicationLabels[] = {
    QT_TRANSLATE_NOOP("WelcomeWindow", "Corvala+"),
    QT_TRANSLATE_NOOP("WelcomeWindow", "Ideaweb"),
    QT_TRANSLATE_NOOP("WelcomeWindow", "Zuzadivovero"),
    QT_TRANSLATE_NOOP("WelcomeWindow", "Math"),
    QT_TRANSLATE_NOOP("WelcomeWindow", "Corvista+"),
};

const QChar SignatureSeparator(0x1F);

// The launcher's own widgets are styled by object name or inside
// "welcomeContent": the message boxes that have the launcher as parent
// inherit this sheet and must keep their ordinary look.
const char StyleSheet[] = R"(
#welcomeContent { background: #f7faff; }
#welcomeHeading { color: #172b47; font-size: 29px; font-weight: 700; }
#welcomeSubtitle { color: #60748e; font-size: 15px; }
#suiteLanguageLabel { color: #60748e; font-size: 13px; }
#suiteLanguageCombo { min-height: 28px; padding: 2px 10px; border: 1px solid #c7d7e8; border-radius: 7px; background: #ffffff; color: #263e59; }
#suiteLanguageCombo::drop-down { border: 0; width: 24px; }
#suiteLanguageCombo::down-arrow { image: none; }
#recentHeading { color: #355574; font-size: 12px; font-weight: 700; letter-spacing: 2px; }
#emptyRecentLabel { color: #8294aa; font-size: 14px; }
#welcomeFooter { color: #91a0b1; font-size: 12px; }
#welcomeVersion { color: #6e8198; font-size: 11px; font-weight: 600; }
#welcomeContent QPushButton { text-align: left; padding-left: 20px; border: 1px solid #c7d7e8; border-radius: 10px; background: #ffffff; color: #263e59; font-size: 15px; font-weight: 600; }
#welcomeContent QPushButton:hover { background: #eaf4ff; border-color: #8bb8e6; }
#welcomeContent QPushButton:pressed { background: #d9ebff; }
#recentFilesList { background: #ffffff; border: 1px solid #dbe5ef; border-radius: 10px; color: #314d69; font-size: 13px; outline: 0; }
#recentFilesList::item { padding: 6px 12px; border-bottom: 1px solid #edf2f7; }
#recentFilesList::item:hover { background: #eaf4ff; }
#recentFilesList::item:selected { background: #dceeff; color: #174675; }
)";

// The language combo draws its own small chevron: once the style sheet
// restyles the drop-down button, the style no longer draws an arrow.
class LanguageCombo : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(QStringLiteral("#60748e")), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const QPointF centre(width() - 14.0, height() / 2.0);
        painter.drawPolyline(QPolygonF{centre + QPointF(-4, -2), centre + QPointF(0, 2), centre + QPointF(4, -2)});
    }
};

QLabel* addLabel(QVBoxLayout* layout, const QString& objectName, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    layout->addWidget(label);
    return label;
}

} // namespace

WelcomeWindow::WelcomeWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("welcomeWindow"));
    setWindowTitle(tr("Benvenuto in Corvala+"));
    setFixedSize(1080, 690);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* brand = new QLabel(this);
    brand->setObjectName(QStringLiteral("welcomeBrandImage"));
    brand->setFixedSize(340, 690);
    brand->setPixmap(renderSvg(QStringLiteral(":/brand/welcome.svg"), QSize(340, 690)));
    outer->addWidget(brand);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("welcomeContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(content, 1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(38, 38, 38, 28);
    column->setSpacing(0);

    addLabel(column, QStringLiteral("welcomeHeading"), tr("Benvenuto in Corvala+"));
    column->addSpacing(6);
    addLabel(column, QStringLiteral("welcomeSubtitle"), tr("Scegli l'applicazione della suite."));
    column->addSpacing(10);

    auto* languageRow = new QHBoxLayout;
    languageRow->addStretch();
    auto* languageLabel = new QLabel(tr("Lingua"));
    languageLabel->setObjectName(QStringLiteral("suiteLanguageLabel"));
    languageRow->addWidget(languageLabel);
    languageRow->addSpacing(8);
    languageCombo = new LanguageCombo;
    languageCombo->setObjectName(QStringLiteral("suiteLanguageCombo"));
    languageCombo->setMinimumWidth(145);
    languageCombo->addItem(tr("Italiano"), QStringLiteral("it"));
    languageCombo->addItem(tr("Inglese"), QStringLiteral("en"));
    selectLanguage(suiteLanguage());
    languageRow->addWidget(languageCombo);
    column->addLayout(languageRow);

    column->addSpacing(16);
    addLabel(column, QStringLiteral("recentHeading"), tr("LA SUITE CORVALA+"));
    column->addSpacing(10);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    for (int i = 0; i < int(std::size(ApplicationLabels)); ++i) {
        auto* button = new QPushButton(tr(ApplicationLabels[i]));
        button->setObjectName(QStringLiteral("suiteButton%1").arg(i));
        button->setIcon(QIcon(renderSvg(QStringLiteral(":/brand/suite-%1.svg").arg(i), QSize(28, 28))));
        button->setIconSize(QSize(28, 28));
        button->setFixedHeight(56);
        button->setMinimumWidth(180);
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
        grid->addWidget(button, i / 3, i % 3);
    }
    column->addLayout(grid);

    column->addSpacing(28);
    addLabel(column, QStringLiteral("recentHeading"), tr("FILE RECENTI"));
    column->addSpacing(11);

    recentFilesList = new QListWidget;
    recentFilesList->setObjectName(QStringLiteral("recentFilesList"));
    recentFilesList->setFrameShape(QFrame::NoFrame);
    recentFilesList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recentFilesList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Starts in the empty state: the first refresh leaves an empty list
    // untouched, and must not leave both the list and its placeholder shown.
    recentFilesList->hide();
    column->addWidget(recentFilesList, 1);

    emptyRecentLabel = new QLabel(tr("I documenti aperti di recente compariranno qui."));
    emptyRecentLabel->setObjectName(QStringLiteral("emptyRecentLabel"));
    column->addWidget(emptyRecentLabel, 1);

    column->addSpacing(18);
    addLabel(column, QStringLiteral("welcomeFooter"),
             tr("I file recenti si aprono automaticamente nell'applicazione corretta."));
    column->addSpacing(5);
    QLabel* version = addLabel(column, QStringLiteral("welcomeVersion"),
                               QStringLiteral("Corvala+ Suite %1").arg(QStringLiteral("0.1.0")));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    setStyleSheet(QString::fromLatin1(StyleSheet).trimmed());

    connect(recentFilesList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { itemChosen(item); });
    connect(recentFilesList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { itemChosen(item); });
    connect(languageCombo, &QComboBox::currentIndexChanged, this, [this](int index) { languageChosen(index); });

    refreshRecentFiles();

    auto* poll = new QTimer(this);
    poll->setInterval(PollIntervalMs);
    connect(poll, &QTimer::timeout, this, [this] { refreshRecentFiles(); });
    poll->start();
}

WelcomeWindow::~WelcomeWindow() = default;

void WelcomeWindow::setHandlers(std::function<void()> newDocument, std::function<bool(const QString&)> openFile)
{
    newDocumentHandler = std::move(newDocument);
    openFileHandler = std::move(openFile);
}

void WelcomeWindow::setSuiteHandler(std::function<void(int)> handler)
{
    suiteHandler = std::move(handler);
}

void WelcomeWindow::setRecentFileHandler(std::function<bool(const QString&, const QString&)> handler)
{
    recentFileHandler = std::move(handler);
}

void WelcomeWindow::refreshRecentFiles()
{
    const QList<RecentFileEntry> entries = recentFileEntries();
    QStringList signatures;
    signatures.reserve(entries.size());
    for (const RecentFileEntry& entry : entries)
        signatures.append(entry.path + SignatureSeparator + entry.application);

    const bool hasEntries = !entries.isEmpty();
    if (signatures == shownSignatures && recentFilesList->count() == entries.size()
        && recentFilesList->isVisible() == hasEntries)
        return;

    shownSignatures = signatures;
    recentFilesList->clear();
    for (const RecentFileEntry& entry : entries) {
        const QString name = QFileInfo(entry.path).fileName();
        auto* item = new QListWidgetItem(QStringLiteral("%1 (%2)\n%3").arg(name, entry.application, entry.path));
        item->setData(Qt::UserRole, entry.path);
        item->setData(Qt::UserRole + 1, entry.application);
        item->setData(Qt::ToolTipRole, entry.path);
        item->setData(Qt::SizeHintRole, QSize(0, 56));
        recentFilesList->addItem(item);
    }
    recentFilesList->setVisible(hasEntries);
    emptyRecentLabel->setVisible(!hasEntries);
}

void WelcomeWindow::openPath(const QString& path, const QString& application)
{
    if (recentFileHandler)
        recentFileHandler(path, application);
    else if (openFileHandler)
        openFileHandler(path);
    refreshRecentFiles();
}

void WelcomeWindow::buttonClicked(int index)
{
    // A launch in progress disables the launcher; a click that still arrives
    // (queued, or a second signal of the same click) must not start another.
    if (!isEnabled())
        return;
    if (suiteHandler)
        suiteHandler(index);
    else if (index == 0 && newDocumentHandler)
        newDocumentHandler();
}

void WelcomeWindow::itemChosen(QListWidgetItem* item)
{
    // Styles that activate on a single click emit itemClicked and
    // itemActivated for one click; the first launch disables the launcher,
    // so the second is dropped here.
    if (!item || !isEnabled())
        return;
    const QString application = item->data(Qt::UserRole + 1).toString();
    const QString path = item->data(Qt::UserRole).toString();
    openPath(path, application);
}

void WelcomeWindow::selectLanguage(const QString& language)
{
    const int index = languageCombo->findData(language);
    languageCombo->setCurrentIndex(index >= 0 ? index : 0);
}

void WelcomeWindow::languageChosen(int comboIndex)
{
    const QString chosen = languageCombo->itemData(comboIndex).toString();
    const QString current = suiteLanguage();
    if (chosen == current)
        return;

    if (!askYesNo(this, tr("Cambia lingua"),
                  tr("Per applicare la nuova lingua a tutta la suite, Corvala+ verrà riavviato. "
                     "Salvare prima eventuali documenti aperti. Continuare?"))) {
        const bool wasBlocked = languageCombo->blockSignals(true);
        selectLanguage(current);
        languageCombo->blockSignals(wasBlocked);
        return;
    }

    if (!setSuiteLanguage(chosen)) {
        // A restart now would come back in the old language.
        showMessageBox(this, QMessageBox::Warning, tr("Cambia lingua"),
                       tr("Impossibile salvare la lingua scelta in %1: il file non è scrivibile o il disco è pieno. "
                          "Corvala+ non verrà riavviato.")
                           .arg(QSettings().fileName()));
        const bool wasBlocked = languageCombo->blockSignals(true);
        selectLanguage(current);
        languageCombo->blockSignals(wasBlocked);
        return;
    }
    restartForLanguage();
}

void WelcomeWindow::restartForLanguage()
{
    // Quitting is only a request: a window with unsaved documents may refuse
    // to close. Every other window is asked first, so that a second instance
    // is never started beside one that keeps running. A refusal leaves the
    // new language stored for the next start.
    if (!closeOtherWindows())
        return;

    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (startNewInstance(QCoreApplication::applicationFilePath(), arguments)) {
        quitApplication();
        return;
    }
    showMessageBox(this, QMessageBox::Warning, tr("Cambia lingua"),
                   tr("Impossibile riavviare Corvala+ automaticamente."));
}

bool WelcomeWindow::closeOtherWindows()
{
    // The document windows, asked in turn; closing one may delete it or open
    // others, so the list is read again after each close. A window that
    // belongs to another (a floating dock, a tool dialog) goes with its
    // owner: closed first, it would stay closed when its owner refuses.
    QList<QWidget*> asked;
    for (;;) {
        QWidget* next = nullptr;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (w == this || asked.contains(w) || !w->isVisible() || w->parentWidget())
                continue;
            const Qt::WindowType type = w->windowType();
            if (type == Qt::Desktop || type == Qt::Popup || type == Qt::ToolTip
                || w->testAttribute(Qt::WA_DontShowOnScreen))
                continue;
            next = w;
            break;
        }
        if (!next)
            return true;
        asked.append(next);
        // Its save questions name documents: the window they belong to
        // comes to the front first, or the user answers about documents
        // hidden behind other windows or minimized.
        if (next->isMinimized())
            next->setWindowState(next->windowState() & ~Qt::WindowMinimized);
        next->raise();
        next->activateWindow();
        if (!next->close())
            return false;
    }
}

bool WelcomeWindow::startNewInstance(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

void WelcomeWindow::quitApplication()
{
    QCoreApplication::quit();
}
