#pragma once

class QThreadPool;

namespace tilora {

// The threads for long work off the UI thread (decoding, import, export, file writing). Not Qt's
// global pool: Qt's raster painting splits image scaling into jobs on that one and waits for them,
// so a long decode queued there stalls repaints.
QThreadPool& backgroundPool();

// The pool's queue priority of work nobody waits for (the library's thumbnails): what the user
// asked for (save, open, Arrange, export, the editor's pictures) is queued at the default 0 and
// goes first, so a save right after importing hundreds of photos does not wait for their
// thumbnails.
inline constexpr int kBackgroundWorkPriority = -1;

}  // namespace tilora
