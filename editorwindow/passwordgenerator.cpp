/*
 * Turns the chosen character kinds into a random password and rates how hard it is to guess.
 * passwordGroups makes one string for each kind, generatePassword draws from these groups, and
 * passwordPool joins them so that its length can serve as the pool size for passwordEntropyBits.
 * The resulting bits feed both the percentage and the word. No state is kept between calls; the
 * caller supplies the random generator.
 */
#include "editorwindow/passwordgenerator.h"

#include <QtMath>

#include <cmath>
#include <utility>

namespace editorwindow {

namespace {

// A uniform index below `size` for picking a character: 64-bit draws masked
// to the bit length of size - 1, redrawn until below size.
qsizetype pickIndex(QRandomGenerator64& generator, qsizetype size)
{
    return qsizetype(generator.bounded(quint64(size)));
}

} // namespace

QString ambiguousPasswordCharacters()
{
    return QStringLiteral("Il1O0o|");
}

QStringList passwordGroups(const PasswordOptions& options)
{
    const std::pair<bool, QString> all[] = {
        {options.lowercase, QStringLiteral("abcdefghijklmnopqrstuvwxyz")},
        {options.uppercase, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
        {options.digits, QStringLiteral("0123456789")},
        {options.symbols, QStringLiteral("!@#$%^&*()-_=+[]{};:,.?/\\~`")},
    };
    const QString ambiguous = ambiguousPasswordCharacters();
    QStringList groups;
    for (const auto& [chosen, characters] : all) {
        if (!chosen)
            continue;
        QString group = characters;
        // Lowercase and uppercase shrink from 26 to 24 characters and digits from 10 to 8; the
        // symbols lose none.
        if (options.excludeAmbiguous) {
            for (QChar c : ambiguous)
                group.remove(c, Qt::CaseSensitive);
        }
        if (!group.isEmpty())
            groups.append(group);
    }
    return groups;
}

QString passwordPool(const PasswordOptions& options)
{
    return passwordGroups(options).join(QString());
}

double passwordEntropyBits(int length, int poolSize)
{
    if (poolSize <= 1 || length <= 0)
        return 0.0;
    // Ten characters from a pool of 26 give 10 * 4.70, about 47 bits.
    return double(length) * std::log2(double(poolSize));
}

int passwordStrengthPercent(double bits)
{
    const double scaled = std::round(bits / 1.28);   // half away from zero
    // Written as a negation so that NaN also ends as 0. The scale is full at 128 bits, and 64 bits
    // give 50.
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 100.0 ? 100 : int(scaled);
}

const char* passwordStrengthWord(double bits)
{
    if (bits < 50.0)
        return QT_TRANSLATE_NOOP("MainWindow", "Debole");
    if (bits < 70.0)
        return QT_TRANSLATE_NOOP("MainWindow", "Discreta");
    if (bits < 100.0)
        return QT_TRANSLATE_NOOP("MainWindow", "Forte");
    return QT_TRANSLATE_NOOP("MainWindow", "Molto forte");
}

// One character from each group comes first, so every kind appears; the pool fills up the rest.
// Groups must not be empty strings. Four groups with length 2 still give four characters.
QString generatePassword(const QStringList& groups, int length, QRandomGenerator64& generator)
{
    if (groups.isEmpty())
        return QString();
    const QString pool = groups.join(QString());
    QString password;
    password.reserve(qMax(length, int(groups.size())));
    for (const QString& group : groups)
        password.append(group.at(pickIndex(generator, group.size())));
    while (password.size() < length)
        password.append(pool.at(pickIndex(generator, pool.size())));
    // Fisher-Yates from the end; the swap index comes from a 32-bit draw
    // scaled to the range.
    for (qsizetype i = password.size() - 1; i >= 1; --i) {
        const qsizetype j = qsizetype(generator.bounded(quint32(i + 1)));
        std::swap(password[i], password[j]);
    }
    return password;
}

} // namespace editorwindow
