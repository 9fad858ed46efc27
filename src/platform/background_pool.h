#pragma once

class QThreadPool;

namespace tilora {

// The threads for long work off the UI thread (decoding, import, export, file writing). Not Qt's
// global pool: Qt's raster painting splits image scaling into jobs on that one and waits for them,
// so a long decode queued there stalls repaints.
QThreadPool& backgroundPool();

}  // namespace tilora
