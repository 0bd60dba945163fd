#pragma once

#include <QString>

#include <optional>

namespace loftwing {

// What keeps the auto-update from installing a broken program or handing over in a loop.

// The revision (last version component) of a program file, from its version block;
// nothing when the file has no readable version block.
std::optional<int> ProgramRevision(const QString& path);

// Why a downloaded file may not replace a program, in the operator's words; empty when it
// may. The file must not be empty and must carry a readable version block; with
// `expectedRevision`, that block must name exactly this revision.
QString DownloadProblem(const QString& path, std::optional<int> expectedRevision = std::nullopt);

// A program fetched from the update server.
struct ProgramDownload {
  bool installed = false;  // the destination now holds the downloaded program
  QString problem;         // when the download arrived but was refused, or was given up: why (Korean)
  bool wrongRevision = false;  // refused as a complete program of another revision
  bool failedTrial = false;    // refused because its trial start failed
};

// Downloads `url` into a hidden file beside `destination`, and moves it over the
// destination only when DownloadProblem finds nothing, its signature is good (when
// updates are signed, see SignatureProblem) and, with a `trialName`, it passes its trial
// start as that program (TrialStartProblem). Otherwise the download is removed and
// whatever was at the destination stays. A failed transfer has no flag set, and a problem
// only when it was given up for being too slow.
ProgramDownload DownloadProgram(const QString& url, const QString& destination,
                                std::optional<int> expectedRevision = std::nullopt,
                                const QString& trialName = {});

// "<file> 파일을 설치하지 않았습니다." with the reason below it.
QString NotInstalledMessage(const QString& fileName, const QString& problem);

// How the file replacer tells the program it starts what happened. Each is an environment
// variable of the started program, read once and removed at start-up.
inline constexpr char kStartedByReplacerVariable[] = "LOFTWING_STARTED_BY_REPLACER";  // "1"
inline constexpr char kStartProofVariable[] = "LOFTWING_START_PROOF";  // path of the proof file
inline constexpr char kRejectedRevisionVariable[] = "LOFTWING_REJECTED_REVISION";  // a revision

// The proof file of a new build on trial, beside it: "<program file name>.started" (see
// UpdateTrial.h for what it holds).
QString StartProofPath(const QString& folder, const QString& program);

// The revision of a build that was put in place and rolled back because it did not start,
// kept in "<program file name>.rejected" in the application folder. The version checker
// does not fetch that revision (or a lower one) again.
QString RejectedRecordPath(const QString& folder, const QString& program);
std::optional<int> RejectedRevision(const QString& folder, const QString& program);
bool RecordRejectedRevision(const QString& folder, const QString& program, int revision);

// How long the replacer waits for a new build's proof before it rolls back (seconds;
// configuration key `update_start_timeout`, 1 to 3600, default 60).
int StartProofTimeoutSeconds();

// Called when start-up reaches its sign-in gate: a build that a replacer of an earlier
// release started on trial (it names the proof file in kStartProofVariable) writes that
// file now.
void ProveUpdatedBuildStarted();

// The Korean message of a rolled-back start, naming the rejected revision.
QString RolledBackMessage(int revision);

}  // namespace loftwing
