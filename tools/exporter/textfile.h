// The textfile form: the exposition written to a file that another
// exporter serves (windows_exporter's textfile collector reads every *.prom
// file of its folder at each of its scrapes).
#pragma once

#include <string>

namespace exporter {

// Replaces `path` by a file holding `text`, atomically: a reader finds the
// old file or the new one, whole, never a part. The text goes to a temporary
// file in the same folder (named `path` with ".PID.tmp" after it, so that a
// collector of *.prom files skips it), which then replaces `path` by
// MoveFileEx. False, with why in `error`, when it cannot; the temporary
// file is then gone.
bool ReplaceFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace exporter
