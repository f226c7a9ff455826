// Small extracted files are finished - their data written, their time set,
// closed - on a second thread while the next ones are decoded. The first
// write of a file and its close each wait for the system (where files are
// served by another process, as under a compatibility layer, each is a
// round trip); on the second thread those waits overlap the next file.
//
// Only the extracting thread calls these. A failure on the second thread
// stops it at that file; the extracting thread reports it at its next call
// here, the way Write, IsDevice and Close would have, and then the second
// thread goes on. Files queued after a failure that ends the run are
// deleted with the unfinished ones.
#pragma once
#include <stdint.h>

namespace tev {

class FileHandle;
struct TimeRecord;

// Files of up to this size may be finished on the second thread.
constexpr uint32_t kFinishLaterLimit = 64 * 1024;

// Room for the data of the next file to queue (kFinishLaterLimit bytes);
// null when files are to be finished where they are written.
uint8_t* FinishLaterBuffer();
// Takes over `output`, open and created for writing, to write the first
// `size` bytes of the FinishLaterBuffer into it, give it the modification
// time (null: unchanged) and close it; `output` ends closed.
void FinishLater(FileHandle& output, uint32_t size, const TimeRecord* modification);
// Returns once every queued file is finished, with failures reported.
void FinishQueuedFiles();
// Ends the second thread, without reports, and deletes the files it could
// not finish as unfinished outputs (CloseAll); after FinishQueuedFiles
// there are none.
void StopFinishing();

}  // namespace tev
