#pragma once

#include <QRandomGenerator64>
#include <QString>
#include <QStringList>

// The random password generator's rules: character groups, the pool, the
// entropy estimate and its rating, and the generation itself.
namespace editorwindow {

struct PasswordOptions
{
    bool lowercase = true;
    bool uppercase = true;
    bool digits = true;
    bool symbols = true;
    bool excludeAmbiguous = true;   // drops I, l, 1, O, 0, o and |
};

// The characters that are easily mistaken for each other.
QString ambiguousPasswordCharacters();

// The chosen groups in their fixed order (lower case, upper case, digits,
// symbols), without the ambiguous characters when they are excluded; groups
// left empty are dropped.
QStringList passwordGroups(const PasswordOptions& options);

// All characters of the chosen groups, in group order.
QString passwordPool(const PasswordOptions& options);

// length x log2(pool size), or 0 for a pool of one character or none.
double passwordEntropyBits(int length, int poolSize);

// The strength bar's value: bits / 1.28 rounded half away from zero, in 0..100.
int passwordStrengthPercent(double bits);

// The rating of an entropy, untranslated: "Debole" below 50 bits, "Discreta"
// below 70, "Forte" below 100, "Molto forte" from 100.
const char* passwordStrengthWord(double bits);

// One password of `length` characters drawn from `generator`: one character
// of each group, the rest from all groups together, then shuffled. Empty when
// there is no group. `length` below the number of groups still gives one
// character of each.
QString generatePassword(const QStringList& groups, int length, QRandomGenerator64& generator);

} // namespace editorwindow
