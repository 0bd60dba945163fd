#pragma once

#include <QString>

namespace loftwing::platform {

// The user's folder for state that outlives a run ($XDG_STATE_HOME, by default
// ~/.local/state, following the XDG base directory rules: a relative value is ignored),
// with the program's own folder beneath it: "<base>/<program>". Nothing is made here.
QString UserStateFolder(const QString& programName);

// Makes `folder` and its missing parents (mode 0700) and checks that it is the user's own:
// a folder owned by the user that nobody else may write to (a link counts only when the
// link itself is the user's). Group or other access to it is taken away. False when it
// cannot be made or is not the user's own.
bool MakeOwnPrivateFolder(const QString& folder);

}  // namespace loftwing::platform
