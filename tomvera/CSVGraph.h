#pragma once
// A recorded parameter log (".csv") loaded for the archive's graph view.
//
// The constructor reads the file's INI head at once (the information panel
// needs it before any row is read); Start() loads the rows on the loader's
// own thread while the window polls GetStatus() and GetProgress() and may
// Cancel(). Two kinds of file load through the same code: a graph file
// whose first HeadSize bytes are the INI head written by the starters'
// parameter log, and a plain CSV file whose first line names the columns.
// A graph file may end with an appended block of INI text in which the
// graph view keeps its settings; SaveAppendedHead() writes it back.
//
// Threads: while the load runs, the loader's thread alone writes the
// members; the window reads only the status and the progress and sets only
// the cancel flag. The status becomes 1 or 7 as the very last step, after
// every array is complete; the data accessors are valid only then.
#include "platform/inifile.h"
#include "platform/thread.h"
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

namespace tomvera {

class CSVGraph : public platform::TThread {
public:
    enum Status : int32_t {
        StatusCreated = 0,     // head read, rows not loaded yet
        StatusLoaded = 1,
        StatusLoading = 2,
        StatusCancelled = 3,
        StatusReadError = 4,   // cannot be opened, read or written
        StatusNoMemory = 5,
        StatusBadFormat = 6,   // bad format or no data
        StatusOldFormat = 7,   // loaded, but in an older form
    };

    // Largest head region accepted.
    static constexpr int32_t kMaxHeadSize = 16777216;
    // Largest sample store (columns x rows x 4 bytes) the loader asks for.
    static constexpr int64_t kMaxStoreBytes = int64_t(4) << 30;
    static constexpr int kStateTexts = 8;

    explicit CSVGraph(const QString& fileName);
    // A running load is cancelled and waited for before anything is freed.
    ~CSVGraph() override;

    // Start() (TThread's) runs the load; the status reads 2 from then on.
    void Start();
    void Cancel() { m_cancel.store(true, std::memory_order_relaxed); }

    int32_t GetStatus() const { return m_status.load(std::memory_order_acquire); }
    int32_t GetProgress() const { return m_progress.load(std::memory_order_relaxed); }

    // 0 plain CSV, 1 head of version 1.0 or 1.1, 2 a head of another version.
    int HasHead() const { return m_headKind; }
    platform::TIniFile* GetHead() { return m_headKind ? m_head.get() : nullptr; }
    platform::TIniFile* GetAppendedHead() { return m_headKind ? m_appended.get() : nullptr; }
    int32_t GetHeadSize() const { return m_headSize; }
    int32_t GetAppendedHeadSize() const { return m_appendedHead; }
    int32_t GetVersionMajor() const { return m_versionMajor; }
    int32_t GetVersionMinor() const { return m_versionMinor; }
    // The head still says the log is being recorded: its writer never came
    // to the stop (a crash cut it, or it is still being written). Such a log
    // loads up to its last whole row.
    bool IsUnfinished() const { return m_headKind && m_unfinished; }
    // What one count of a row's time cell stands for, in milliseconds
    // (known once the rows are loaded).
    int32_t GetTimeUnitMs() const { return m_timeUnitMs; }
    const QString& FileName() const { return m_fileName; }

    int32_t GetColCount() const { return m_colCount; }
    int32_t GetRowCount() const { return m_rowCount; }
    // "0" for a negative column.
    QString GetColName(int c) const;
    QString GetColUnit(int c) const;
    float GetColMin(int c) const;
    float GetColMax(int c) const;
    bool IsStateCol(int c) const;
    // The caller keeps c below the column count and i below the row count;
    // negative ones give 0.
    float GetValue(int c, int i) const
    {
        if (c < 0 || i < 0)
            return 0;
        return m_samples[size_t(i) + size_t(c) * size_t(m_rowCount)];
    }
    // The sample as text: a state text, or "%.5g" with the locale's decimal
    // separator; empty outside the table and for a state without a text.
    QString GetValueText(int c, int i) const;
    int32_t GetTime(int i) const { return i < 0 ? 0 : m_times[size_t(i)]; }
    // The bounds of the time axis after its repair.
    int32_t GetMinTime() const { return m_minTime; }
    int32_t GetMaxTime() const { return m_maxTime; }
    // The row shown at time t: the last row whose stamp is not after t
    // (the first row for an earlier t).
    int FindSample(int32_t t) const;
    // A column's samples, row by row (the painter's host reads them whole).
    const float* ColumnData(int c) const { return m_samples.get() + size_t(c) * size_t(m_rowCount); }
    const int32_t* TimeData() const { return m_times.data(); }

    // Writes the appended head back into the file: 1 success, 4 the file
    // cannot be opened or written, 5 out of memory, 6 the file has no head,
    // or the head with its new AppendedHead key would not fit HeadSize.
    int SaveAppendedHead();

    // The block a text is stored in: the text, then spaces with CR at every
    // offset 62 and LF at every offset 63 modulo 64; the first padding byte
    // is a space, and so is a last byte that falls on a CR place.
    static QByteArray PaddedBlock(const QByteArray& text, int64_t size);

    // Called on the loader's thread as each pass begins (1 counting, 2 rows);
    // set before Start(). Tests cancel at a chosen pass through it.
    std::function<void(int pass)> OnPassStart;
    // The pieces the rows are read in side by side, each on a thread of its
    // own; 0: by the file's size and the processors there are. Set before
    // Start() (tests read small files in many pieces).
    int LoadPieces = 0;

protected:
    void Execute() override;

private:
    int ReadHead();
    int Load();
    bool Cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    int32_t ParseTime(const char* p, const char* e, bool* oldFormat) const;

    QString m_fileName;
    std::unique_ptr<float[]> m_samples;   // column count x row count, column by column
    std::vector<QString> m_names;
    std::vector<QString> m_units;
    std::vector<uint8_t> m_stateCol;
    std::vector<QByteArray> m_states;   // 8 per column
    std::vector<int32_t> m_times;
    std::vector<float> m_colMax, m_colMin;
    int32_t m_maxTime = 0, m_minTime = 0;
    int32_t m_colCount = 0, m_rowCount = 0;
    std::atomic<int32_t> m_status{StatusCreated};
    std::atomic<bool> m_cancel{false};
    std::atomic<int32_t> m_progress{0};
    int m_headKind = 0;
    int32_t m_headSize = 0;
    int32_t m_appendedHead = 0;
    std::unique_ptr<platform::TIniFile> m_head;
    std::unique_ptr<platform::TIniFile> m_appended;
    int32_t m_versionMajor = 0, m_versionMinor = 0;
    bool m_unfinished = false;
    int32_t m_timeUnitMs = 1000;
    int32_t m_startTime = 0;
    bool m_started = false;
};

} // namespace tomvera
