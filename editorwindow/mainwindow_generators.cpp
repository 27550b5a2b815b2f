// The hash and password generators of the "Strumenti" menu: two modal
// dialogs that keep nothing from one opening to the next.
#include "editorwindow/filehash.h"
#include "editorwindow/mainwindow.h"
#include "editorwindow/passwordgenerator.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator64>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace editorwindow;

namespace {

// Builds two modal dialogs on the stack, one that hashes typed text or a file and one that
// generates random passwords, and runs each until it is closed. The buttons act through lambdas
// that capture widget pointers; these stay valid because the dialog owns the widgets and is the
// context object of the connections. In both dialogs Copy is enabled only while the result field
// holds something to copy. Hashes are computed on request, while the password dialog updates its
// strength estimate as options change and fills in a first result before it appears.
QLabel* statusLine(QWidget* parent, const char* objectName)
{
    auto* label = new QLabel(parent);
    if (objectName)
        label->setObjectName(QString::fromLatin1(objectName));
    label->setStyleSheet(QStringLiteral("color:#526b85;"));
    return label;
}

QPushButton* actionButton(QDialogButtonBox* box, const QString& text, const char* objectName)
{
    // A button with ActionRole makes the box emit neither accepted nor rejected, so a click leaves
    // the dialog open and each button needs its own clicked connection.
    QPushButton* button = box->addButton(text, QDialogButtonBox::ActionRole);
    button->setObjectName(QString::fromLatin1(objectName));
    // Enter in a text field must not press the first button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

void MainWindow::showHashGenerator()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hashGeneratorDialog"));
    dialog.setWindowTitle(tr("Generatore SHA-256 / SHA-512"));
    dialog.resize(680, 470);
    auto* layout = new QVBoxLayout(&dialog);

    auto* algorithmRow = new QHBoxLayout;
    algorithmRow->addWidget(new QLabel(tr("Algoritmo:"), &dialog));
    auto* algorithm = new QComboBox(&dialog);
    algorithm->setObjectName(QStringLiteral("hashAlgorithm"));
    // The calculate handler takes index 0 as SHA-256 and any other index as SHA-512, so a
    // reordered or longer list needs a change there too.
    algorithm->addItems({QStringLiteral("SHA-256"), QStringLiteral("SHA-512")});
    algorithm->setCurrentIndex(0);
    algorithmRow->addWidget(algorithm);
    algorithmRow->addStretch();
    layout->addLayout(algorithmRow);

    auto* inputTabs = new QTabWidget(&dialog);
    inputTabs->setObjectName(QStringLiteral("hashInputTabs"));
    auto* textInput = new QPlainTextEdit(inputTabs);
    textInput->setObjectName(QStringLiteral("hashTextInput"));
    textInput->setPlaceholderText(tr("Scrivi o incolla il testo da elaborare"));
    // The text page must stay the first tab: the calculate handler reads the text when the tab
    // index is 0 and the file path otherwise.
    inputTabs->addTab(textInput, tr("Testo"));
    auto* filePage = new QWidget(inputTabs);
    auto* filePageLayout = new QVBoxLayout(filePage);
    auto* fileRow = new QHBoxLayout;
    auto* filePath = new QLineEdit(filePage);
    filePath->setObjectName(QStringLiteral("hashFilePath"));
    filePath->setPlaceholderText(tr("Seleziona un file"));
    fileRow->addWidget(filePath, 1);
    auto* browse = new QPushButton(tr("Sfoglia..."), filePage);
    browse->setObjectName(QStringLiteral("hashBrowseAction"));
    browse->setAutoDefault(false);
    fileRow->addWidget(browse);
    filePageLayout->addLayout(fileRow);
    filePageLayout->addStretch();
    inputTabs->addTab(filePage, tr("File"));
    layout->addWidget(inputTabs, 1);

    layout->addWidget(new QLabel(tr("Hash esadecimale:"), &dialog));
    auto* result = new QLineEdit(&dialog);
    result->setObjectName(QStringLiteral("hashResult"));
    result->setReadOnly(true);
    result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(result);
    QLabel* status = statusLine(&dialog, "hashStatus");
    layout->addWidget(status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* calculate = actionButton(buttons, tr("Calcola"), "hashCalculateAction");
    QPushButton* copy = actionButton(buttons, tr("Copia"), "hashCopyAction");
    copy->setEnabled(false);
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [this, filePath] {
        const QString chosen = QFileDialog::getOpenFileName(this, tr("Seleziona file"));
        // An empty string means that the file dialog was cancelled; the path already in the field
        // is then kept.
        if (!chosen.isEmpty())
            filePath->setText(chosen);
    });
    QObject::connect(calculate, &QPushButton::clicked, &dialog,
                     [this, algorithm, inputTabs, textInput, filePath, result, status, copy] {
        const HashAlgorithm chosen = algorithm->currentIndex() == 0 ? HashAlgorithm::Sha256 : HashAlgorithm::Sha512;
        QByteArray digest;
        // The visible tab decides what is hashed. Text typed on one page is ignored while the
        // other page is in front.
        if (inputTabs->currentIndex() == 0) {
            // The text is hashed as UTF-8, so the count shown is in bytes, not characters: "è"
            // counts as 2. Line breaks come out of toPlainText as single line feeds, so a file
            // holding the same text with CR LF line ends gives another hash.
            const QByteArray bytes = textInput->document()->toPlainText().toUtf8();
            digest = hashBytes(chosen, bytes);
            status->setText(tr("Elaborati %1 byte di testo").arg(bytes.size()));
        } else {
            // Hashed here, chunk by chunk, before the next event is handled.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const FileHashResult hashed = hashFile(filePath->text(), chosen);
            // Restored before the status is looked at, so that the early return for a failed read
            // cannot leave the wait cursor on. Each setOverrideCursor needs exactly one restore.
            QApplication::restoreOverrideCursor();
            if (hashed.status != FileHashResult::Done) {
                // The result of an earlier calculation is removed, otherwise its hash would stand
                // beside the error and could be copied as if it belonged to this file.
                result->clear();
                copy->setEnabled(false);
                status->setText(hashed.status == FileHashResult::OpenFailed
                                    ? tr("Impossibile leggere il file: %1").arg(hashed.errorString)
                                    : tr("Errore durante la lettura: %1").arg(hashed.errorString));
                return;
            }
            digest = hashed.digest;
            status->setText(tr("Elaborati %1 byte dal file").arg(hashed.bytesRead));
        }
        // Two hexadecimal digits per byte: 64 characters for SHA-256 and 128 for SHA-512.
        result->setText(QString::fromLatin1(digest.toHex()));
        copy->setEnabled(true);
    });
    QObject::connect(copy, &QPushButton::clicked, &dialog, [this, result, status] {
        QApplication::clipboard()->setText(result->text());
        status->setText(tr("Hash copiato negli appunti"));
    });

    dialog.exec();
}

// Three lambdas share the work: options reads the check boxes, evaluate turns them into the
// strength display, and generatePasswords produces the text. The last two both go through options,
// so the estimate and the passwords follow the same choices.
void MainWindow::showPasswordGenerator()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("passwordGeneratorDialog"));
    dialog.setWindowTitle(tr("Generatore password casuali"));
    dialog.resize(680, 520);
    auto* layout = new QVBoxLayout(&dialog);

    auto* sizes = new QGridLayout;
    auto* length = new QSpinBox(&dialog);
    length->setObjectName(QStringLiteral("passwordLength"));
    // The spin box enforces the range, so the code below can count on a length from 8 to 128
    // without testing it.
    length->setRange(8, 128);
    length->setValue(20);
    auto* count = new QSpinBox(&dialog);
    count->setObjectName(QStringLiteral("passwordCount"));
    count->setRange(1, 20);
    count->setValue(1);
    sizes->addWidget(new QLabel(tr("Lunghezza:"), &dialog), 0, 0);
    sizes->addWidget(length, 0, 1);
    sizes->addWidget(new QLabel(tr("Numero di password:"), &dialog), 0, 2);
    sizes->addWidget(count, 0, 3);
    layout->addLayout(sizes);

    // Adds each box to the layout as it is created, so the order of the calls is the order on
    // screen. The boxes are checked before any signal is connected, which is why evaluate has to
    // be called once by hand at the end.
    auto checkBox = [&dialog, layout](const QString& text, const char* objectName) {
        auto* box = new QCheckBox(text, &dialog);
        box->setObjectName(QString::fromLatin1(objectName));
        box->setChecked(true);
        layout->addWidget(box);
        return box;
    };
    QCheckBox* lowercase = checkBox(tr("Lettere minuscole (a-z)"), "passwordLowercase");
    QCheckBox* uppercase = checkBox(tr("Lettere maiuscole (A-Z)"), "passwordUppercase");
    QCheckBox* digits = checkBox(tr("Numeri (0-9)"), "passwordNumbers");
    QCheckBox* symbols = checkBox(tr("Simboli (!@#$...)"), "passwordSymbols");
    QCheckBox* excludeAmbiguous = checkBox(tr("Escludi caratteri ambigui (I, l, 1, O, 0, o, |)"),
                                           "passwordExcludeAmbiguous");

    auto* strength = new QProgressBar(&dialog);
    strength->setObjectName(QStringLiteral("passwordStrength"));
    strength->setRange(0, 100);
    strength->setTextVisible(true);
    layout->addWidget(strength);
    auto* entropy = new QLabel(&dialog);
    entropy->setObjectName(QStringLiteral("passwordEntropy"));
    layout->addWidget(entropy);

    auto* result = new QPlainTextEdit(&dialog);
    result->setObjectName(QStringLiteral("passwordResult"));
    result->setReadOnly(true);
    result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    result->setPlaceholderText(tr("Le password generate compariranno qui"));
    layout->addWidget(result, 1);
    QLabel* status = statusLine(&dialog, "passwordStatus");
    layout->addWidget(status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* generate = actionButton(buttons, tr("Genera"), "passwordGenerateAction");
    QPushButton* copy = actionButton(buttons, tr("Copia"), "passwordCopyAction");
    copy->setEnabled(false);
    layout->addWidget(buttons);

    // The capture copies the widget pointers, not the check states, so each call sees the boxes as
    // they are at that moment.
    const auto options = [=] {
        PasswordOptions chosen;
        chosen.lowercase = lowercase->isChecked();
        chosen.uppercase = uppercase->isChecked();
        chosen.digits = digits->isChecked();
        chosen.symbols = symbols->isChecked();
        chosen.excludeAmbiguous = excludeAmbiguous->isChecked();
        return chosen;
    };
    const auto evaluate = [this, options, length, strength, entropy, generate] {
        const qsizetype poolSize = passwordPool(options()).size();
        const double bits = passwordEntropyBits(length->value(), int(poolSize));
        strength->setValue(passwordStrengthPercent(bits));
        // The progress bar itself replaces %p with the percentage. With the range 0 to 100 this
        // equals the value set above: a value of 60 is shown as 60%.
        strength->setFormat(tr(passwordStrengthWord(bits)) + QStringLiteral(" · %p%"));
        entropy->setText(tr("Entropia stimata: %1 bit").arg(bits, 0, 'f', 1));
        // With an empty pool there is no character to draw from, so Generate stays off until an
        // option change makes the pool non-empty again.
        generate->setEnabled(poolSize > 0);
    };
    const auto generatePasswords = [this, options, length, count, result, status, copy] {
        const QStringList groups = passwordGroups(options());
        // Tested here as well as through the disabled button, because this lambda is also called
        // directly before the dialog opens.
        if (groups.isEmpty()) {
            result->clear();
            copy->setEnabled(false);
            status->setText(tr("Seleziona almeno un gruppo di caratteri"));
            return;
        }
        // system() returns a shared generator that draws on the operating system's random source.
        // It is used through a reference and must not be seeded.
        QRandomGenerator64& generator = *QRandomGenerator64::system();
        QStringList passwords;
        for (int i = 0; i < count->value(); ++i)
            passwords.append(generatePassword(groups, length->value(), generator));
        // One password per line with no line feed after the last. Copy takes the whole field, so a
        // count of 3 puts three lines on the clipboard.
        result->setPlainText(passwords.join(QLatin1Char('\n')));
        copy->setEnabled(true);
        status->setText(tr("Generate %1 password con casualità del sistema").arg(passwords.size()));
    };

    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Option changes refresh only the estimate; passwords already shown stay until Generate is
    // pressed. The count is not connected because it does not enter the estimate, which is for a
    // single password.
    for (QCheckBox* box : {lowercase, uppercase, digits, symbols, excludeAmbiguous})
        QObject::connect(box, &QCheckBox::toggled, &dialog, evaluate);
    QObject::connect(length, &QSpinBox::valueChanged, &dialog, evaluate);
    QObject::connect(generate, &QPushButton::clicked, &dialog, generatePasswords);
    QObject::connect(copy, &QPushButton::clicked, &dialog, [this, result, status] {
        QApplication::clipboard()->setText(result->toPlainText());
        status->setText(tr("Password copiate negli appunti"));
    });

    // Sets up the strength display and the Generate button, then produces the first result from
    // the defaults: one password of length 20 with all the boxes checked.
    evaluate();
    generatePasswords();
    dialog.exec();
}
