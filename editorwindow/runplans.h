#pragma once

// How a document of each language is run: the tool to look for, where to get
// it, and the command lines of the compile and run phases. Pure functions, no
// widgets; the window's run command builds on them.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace editorwindow {

// One run's plan. An empty toolId means the language cannot be run.
struct Plan
{
    QString toolId;                // suffix of the settings key "runner/tools/"
    QString displayName;           // the tool's name in the missing-tool box
    QStringList candidates;        // program names looked up on the search path, in order
    QUrl downloadUrl;              // the tool's official download page
    QStringList compileArguments;  // arguments of the compile phase
    QString runProgram;            // program of the run phase after a compile phase
    QStringList runArguments;      // arguments of the run phase
    bool compileFirst = false;     // the process starts with a compile phase
};

// What one run derives from its document's file.
struct RunPaths
{
    QString source;     // absolute path of the document's file
    QString dir;        // its folder; the program's working directory
    QString name;       // the file name without its last suffix
    QString runFolder;  // where compiled programs are written
    QString out;        // runFolder/name: the compiled program
    QStringList args;   // the user's arguments, one element each
};

RunPaths runPathsFor(const QString& filePath, const QString& runFolder, const QStringList& args);

// Finds the executable of a tool: (tool id, candidate names) -> path or "".
using RunToolResolver = std::function<QString(const QString& toolId, const QStringList& candidates)>;

// The plan of a language, chosen by its exact name. The resolver is asked
// only by the "Java" plan, for its runtime "java".
Plan runPlan(const QString& language, const RunPaths& paths, const RunToolResolver& resolveTool);

// Every language that has a plan, in table order (49 names, 48 plans: the two
// Fortran forms share one).
QStringList runPlanLanguages();

// HTML, SVG and XML documents are opened with the desktop's default
// application instead of being run.
bool opensWithDefaultApplication(const QString& language);

// The per-user run folder: "DaziverOvaz-<uid>/run" under the temporary folder.
QString defaultRunFolder();

// Creates the run folder and its parent owner-only (0700) when missing, and
// checks both: real folders (not links), owned by this user, writable by no
// one else. False with a reason otherwise; nothing is changed then.
bool prepareRunFolder(const QString& runFolder, QString* error);

} // namespace editorwindow
