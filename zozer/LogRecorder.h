#pragma once
// The recorder's work without windows: writing a snapshot or a continuous
// log from the live parameter set (the acquisition thread appends each new
// block), and reading an opened log into the log parameter set: stepping,
// mark search, playback steps, zoom, the header rewrite and the log export
// block by block. Results are text numbers for the window to show; nothing
// here shows a box.
#include "zozer/PelmorExport.h"
#include "zozer/SdfLog.h"
#include "zozer/ZozerParam.h"
#include "platform/agreed_name.h"
#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace zozer {

// The recorder's file type codes.
inline constexpr char LogTypeSnapshot = 'R';
inline constexpr char LogTypeContinuous = 'T';

// Play steps in frames per timer tick.
inline constexpr int32_t PlayStepPaused = 32;
inline constexpr int32_t PlayStepMax = 65536;

// A mark found shows this many frames from the screen's left edge; the next
// search starts this far past it.
inline constexpr int64_t MarkLead = 2000;
inline constexpr int64_t MarkSearchPast = 100;

// The chosen name with the extension ".sdf" in place of its own (added when
// it has none): the name that is really written.
QString SdfFileName(const QString& chosen);

// "hh:mm:ss.mmm" of |ms| (hours not wrapped), "-" in front for a negative time.
QString FormatLogTime(int64_t ms);

// --- writing (main thread, except AppendNewSamples) -------------------------

// Writes a snapshot ('R') or starts a continuous log ('T') into `file`
// (already ending ".sdf"). A snapshot is written whole under a temporary
// name and renamed; a continuous log is a file that grows: it is created
// under its own name at once (or, over a file the user agreed to replace,
// beside it and renamed over it) with the header and the first screen,
// and every block appended
// goes to the file as it comes, so that a log cut short by a crash keeps
// everything written up to then. A log still being written is finished
// first. The screen goes in from its oldest sample to its newest; a
// continuous log then goes on with the first sample the acquisition thread
// unpacks after it, with no gap and no sample twice. The live rings and
// settings are copied under SPmutex; the file is written without it.
// 0; 8 when the file could not be created or written
// (*reason says why, naming the file); 9 when no channel is on (nothing
// is created, an existing file stays whole). What stands under the name
// now is replaced (a link or special file is refused: 8).
int StartLog(TZozerParam& live, const QString& file, char type, QString* reason = nullptr);
// The same for a name the user chose before: the file takes it only as
// agreed then (platform/agreed_name.h: with `replace` none, only while the
// name is free; else only over that file, unchanged); LogNameTaken when
// another file stands under the name now (nothing was written: the caller
// asks again).
int StartLog(TZozerParam& live, const QString& file, char type, const std::optional<platform::FileStamp>& replace,
             QString* reason = nullptr);
inline constexpr int LogNameTaken = -17;

// Ends the continuous log: the logging bit is cleared, then under LogMutex
// the file is taken off the set, synced to disk and closed. 0, or 8 with
// *reason when that failed (what was written stays). Nothing happens
// without a log.
int StopLog(TZozerParam& live, QString* reason = nullptr);

// The acquisition thread, after a block was unpacked and SPmutex released:
// appends the new samples of the ring (the tail first when the block
// wrapped around the ring's end), writing a pending mark on the first frame
// written; the recorded time is then the time of every frame the log
// holds (frames over the sample rate, in whole ms). A failed write
// ends logging: the bit is cleared, the reason kept in LogFailure and
// LogFailed raised for the window. 0, or -1 after a failure.
int AppendNewSamples(TZozerParam& live);

// The acquisition thread, when the device went away (the link dropped, the
// scope function failed): a log being written ends here, and the window is
// told why when it takes the notice. The file stays open for the window's
// StopLog. Nothing without a log.
void EndLogDeviceLost(TZozerParam& live);

// Why a log ended on the acquisition side, once.
struct TLogEndNotice {
    TLogEnd Why = TLogEnd::None;
    // WriteFailed: "<file>: <reason>"; DeviceLost: the file's path.
    QString Text;
    // The time recorded up to the end, ms.
    int64_t RecordedMs = 0;
};
TLogEndNotice TakeLogEnd(TZozerParam& live);

// --- reading (main thread) -----------------------------------------------

class TLogPlayer {
public:
    TLogPlayer(TZozerParam* log, TZozerParam* live);
    ~TLogPlayer();

    // Opens the log for reading only and shows its first screen. An open
    // log is closed first. 0; 10 when the file cannot be opened; 11 when
    // its header is not readable (no log open then). *reason: the system's
    // reason of a failed open.
    int Open(const QString& file, QString* reason = nullptr);
    // Closes the log (nothing when none is open).
    void Close();
    bool IsOpen() const;
    QIODevice* Stream() const;
    const QString& FileName() const { return m_file; }
    SdfLog& Reader() { return m_sdf; }

    // "<name>, <type>, <description>, <n>ch, <ms>ms/d"
    QString TypeLine() const;
    // Length and position in ms.
    int64_t LengthMs() const;
    int64_t PositionMs() const;
    // The track bar's place 0..1000 for the position.
    int TrackPosition() const;

    // Moves; each rereads the screen at the new position and raises the
    // log set's flags. Nothing without an open log.
    void StepLeft();
    void StepRight();
    void MoveToTrack(int track);      // 0..1000
    void NextMark();
    void PrevMark();
    // Play: doubles the step (at most PlayStepMax); Tick advances by it and
    // returns true when it passed the end and paused.
    void Play();
    bool Tick();
    void Pause();
    bool Playing() const { return m_playing; }
    // -1 zooms in, +1 out, 0 only rereads; the decimation index stays 0..5.
    void Zoom(int direction);
    bool CanZoomIn() const { return m_sdf.DecimationIndex > 0; }
    bool CanZoomOut() const { return m_sdf.DecimationIndex < int(LogDecimation.size()) - 1; }
    // Rereads the screen at the position.
    void Reread();

    // Rewrites the description and the captions of the log set into the
    // file's header, in place. 0; 16 for an old format; 15 when the file
    // cannot be opened or written (*reason says why); -1 without a log.
    int EditHeader(QString* reason = nullptr);

    // Selects on the live set the timebase and ranges nearest the log's
    // (not below them) and asks for them to be sent.
    void AlignLiveToLog();

    int64_t Position = 0;
    int32_t MarkFrame = 0;
    int32_t PlayStep = PlayStepPaused;

private:
    void Show(int64_t position);

    TZozerParam* m_log;
    TZozerParam* m_live;
    SdfLog m_sdf;
    QString m_file;
    bool m_playing = false;
};

// The log export, one screen per Step at full resolution.
class TLogExport {
public:
    TLogExport(TLogPlayer& player, TZozerParam& log);
    // Creates the file and writes its head; false with *error. The file
    // takes the name `file` when it is complete, as agreed when the name
    // was chosen (`replace`, platform/agreed_name.h).
    bool Begin(const QString& file, const TExportPlan& plan, bool averaging, QString* error);
    bool Begin(const QString& file, const TExportPlan& plan, bool averaging,
               const std::optional<platform::FileStamp>& replace, QString* error);
    // One block; true when the export is finished (Done() tells whether it
    // succeeded; the file then has its name, unless Taken()). false: call
    // again.
    bool Step();
    bool Done() const { return m_done; }
    bool Failed() const { return m_failed; }
    // Finished, but it could not take the name (another file stood there,
    // or the name failed): the export waits for TakeName.
    bool Taken() const { return m_taken; }
    // The name it was begun for, and what the user agreed to replace there.
    const QString& FileName() const { return m_file; }
    const std::optional<platform::FileStamp>& Agreed() const { return m_replace; }
    // Gives the finished export a name as agreed (in any folder): 0, EEXIST
    // (taken too), or the errno with *error naming `file` and the reason;
    // unless 0, it waits for the next name.
    int TakeName(const QString& file, const std::optional<platform::FileStamp>& replace, QString* error);
    const QString& ErrorText() const { return m_error; }
    int Blocks() const { return m_blocks; }
    // Frames still to write, for a progress text.
    int64_t Remaining() const { return m_remaining; }
    // Gives up: the file is removed, the view restored.
    void Cancel();
    ~TLogExport();

private:
    void Restore();

    TLogPlayer& m_player;
    TZozerParam& m_log;
    PelmorExport m_export;
    TExportPlan m_plan;
    int m_decimation = 0;
    int64_t m_position = 0;
    int64_t m_remaining = 0;
    int m_blocks = 0;
    bool m_started = false;
    bool m_done = false;
    bool m_failed = false;
    bool m_restored = false;
    bool m_taken = false;
    QString m_file;
    std::optional<platform::FileStamp> m_replace;
    QString m_error;
};

} // namespace zozer
