#pragma once

#include <QString>

#include <optional>

namespace loftwing {

// The trial of a new build that the file replacer put in place. The replacer writes the
// trial record "<program>.trial" before it changes anything, keeps the old build as
// "<program>.bak" (a second name of the same file) and renames the new build over the
// program in one step. From then on the new build decides about itself: each start
// counts in the record, an orderly end (a message and a normal exit, whatever the
// reason) takes its count back, and reaching the main window (or finishing a headless
// publish) keeps the new build and removes the backup. A build that neither gets as far
// as its sign-in gate nor ends in order while the replacer watches is rolled back by the
// replacer; one that fails later is rolled back by itself, first thing at its third
// start. A rolled-back revision is recorded as rejected.

struct TrialRecord {
  int revision = 0;          // the build on trial
  QString swapped;           // when the replacer began (UTC, ISO 8601)
  qint64 replacer = 0;       // the replacer's process id while it watches the trial
  int unfinished = 0;        // starts of the build that have not ended in order
  bool rollingBack = false;  // the decision to roll back for good is taken
};

QString TrialRecordPath(const QString& folder, const QString& program);
// The old build kept while a new one is on trial: "<program>.bak".
QString TrialBackupPath(const QString& folder, const QString& program);
std::optional<TrialRecord> ReadTrialRecord(const QString& folder, const QString& program);
bool WriteTrialRecord(const QString& folder, const QString& program, const TrialRecord& record);

// How far the build on trial has come, as its proof file "<program>.started" says. Only a
// regular file that names the revision on trial counts.
enum class TrialStage {
  None,      // no proof
  Ended,     // it ended in order before its sign-in gate (a message, another instance)
  SignIn,    // it reached its sign-in gate
  Proven,    // it reached its main window, or finished a headless publish
};
TrialStage ReadTrialStage(const QString& folder, const QString& program, int revision);

// What the first step of a start decided.
struct TrialSettlement {
  // The old build is back at the program's path and this process is not it: it must run
  // the program's path instead of going on (RestartRolledBack).
  bool restart = false;
  int revision = 0;          // the revision that was rolled back
  bool rejected = false;     // rolled back for good (else interrupted: tried again later)
  QString path;              // the program's path
};

// The first step of every start that runs the program (not --help or --version), before
// anything else. Finishes what a replacer that died left (a rollback begun, a swap that
// never happened), counts this start of a build on trial, and rolls the build back when
// it is due. Never shows anything.
TrialSettlement SettleUpdateTrial();

// Runs the program's path (the old build, put back) in this process, with the same
// arguments, telling it what was rolled back. Returns only when that fails.
void RestartRolledBack(const TrialSettlement& settlement, char* argv[]);

// Rolls the build on trial back: records the decision, then the rejected revision (when
// `reject`), renames the backup over the program in one step and removes the trial's
// files. False when the backup could not be put back.
bool RollBackTrial(const QString& folder, const QString& program, int revision, bool reject);

// Steps of a start of the build on trial (each does nothing in any other start).
void TrialReachedSignIn();  // the sign-in gate
void TrialProven();         // the main window, or a finished publish: the build is kept
void TrialEndedInOrder();   // an orderly end before either

// Shows the message of a rollback that the start that performed it handed over (see
// RestartRolledBack), once. Call it as soon as messages can be shown.
void ShowRollbackMessage();

// The message of a rollback after an interrupted swap (the revision is tried again at a
// later start); RolledBackMessage is the one of a rollback for good.
QString InterruptedTrialMessage(int revision);

// Tells the program started after a rollback for an interrupted swap which revision it
// replaces (see kRejectedRevisionVariable for a rollback for good).
inline constexpr char kInterruptedRevisionVariable[] = "LOFTWING_INTERRUPTED_REVISION";

}  // namespace loftwing

namespace loftwing {

// True unless the start only asks a question (its first argument is an option such as
// --help or --version): those never count as starts of a build on trial.
bool StartRunsTheProgram(int argc, char* argv[]);

// The whole first step of a start: settles the trial of a start that runs the program and,
// when its build was rolled back, runs the old build in this process. Returns true when
// the start goes on here; false only when the old build could not be run (said on
// standard error), and the start must then end with a failure.
bool SettleUpdateTrialAtStart(int argc, char* argv[]);

}  // namespace loftwing
