#pragma once

#include <QString>

namespace fendal {

// Paths and file names that come from outside (a message's sender, the server) never pick where
// this installation reads, writes or deletes: names are reduced to a safe base name, and a given
// path is honoured only inside the installation's own folders.

// "<documents folder>/file": where copies of sent media and downloads live.
QString fileFolderPath();

// The last segment of `name` (split on "/" and "\"), without control characters and without
// the controls of writing direction (a name must not show "exe.pdf" for "fdp.exe"), shortened to
// fit a file system's 255 bytes with its extension kept; the empty text when nothing usable
// remains ("", ".", "..", a text ending in a separator).
QString safeBaseName(const QString &name);

// Whether `c` sets or overrides the writing direction of the text around it (embeddings,
// overrides, isolates and their ends, the direction marks).
bool isDirectionControl(QChar c);
// `text` without such controls.
QString withoutDirectionControls(const QString &text);

// The longest a file name may be, in bytes of its UTF-8 form.
constexpr qsizetype kMaxFileNameBytes = 255;
// `name` shortened to at most kMaxFileNameBytes: its stem is cut (never inside a character), its
// extension kept when it is short enough to leave room for a stem.
QString fitFileName(const QString &name);
// The first characters of `text` whose UTF-8 form fits in `bytes`, never half a character.
QString leftUtf8Bytes(const QString &text, qsizetype bytes);

// "<file folder>/<safe base name>", or the empty text when the name has no safe base name.
QString fileFolderPathOf(const QString &name);

// Makes `path` (and its missing parent folders) readable by its user alone (0700), also when it
// exists already. False when it cannot be made, or when a symbolic link stands in its place.
bool makePrivateFolder(const QString &path);

// True when `path` is a folder that its user alone may use (0700), seen with one look at the file
// system; a symbolic link to one counts only with `followLinks`.
bool isPrivateFolder(const QString &path, bool followLinks);

// "<documents folder>/tmp": the installation's own temporary folder (0700), for pictures made
// before they are sent. Made on demand; the empty text when it cannot be made. Files in it are
// created under unique names that nothing else can take first (QTemporaryFile).
QString privateTempFolder();

// True when `path`, with every symbolic link resolved, names an existing file inside the file
// folder or the installation's own temporary folder.
bool isTrustedLocalFile(const QString &path);

// The canonical path of `path` when isTrustedLocalFile holds, else the empty text.
QString trustedLocalFile(const QString &path);

} // namespace fendal
