#pragma once
// The ".mwf" waveform export, a little-endian format that outside waveform
// programs read: a 26-byte header, one 82-byte record per channel, the
// "WD" data block head whose length field is patched after every write, and
// frames of one signed 16-bit word per record.
//
// The file is written under a temporary name beside the target and takes
// its name only in Close() (or CloseAs(), only as the user agreed when the
// name was chosen); an export that fails or is abandoned leaves an existing
// file of that name whole and no partial file behind. A finished export
// (Finish) that cannot take a name stays finished for the next one.
#include "platform/atomic_file.h"
#include "zozer/ZozerParam.h"
#include <QString>
#include <array>
#include <optional>
#include <cstdint>
#include <vector>

namespace zozer {

inline constexpr int MwfHeaderSize = 26;
inline constexpr int MwfRecordSize = 82;
inline constexpr int MwfDataHeadSize = 10;
inline constexpr int MwfMaxRecords = 8;
inline constexpr int MwfNameMax = 63;
inline constexpr uint16_t MwfMagic = 0x774D;     // "Mw"
inline constexpr uint16_t MwfDataMagic = 0x4457; // "WD"
inline constexpr uint16_t MwfFlagAveraging = 0x40;
inline constexpr uint16_t MwfFlagPadding = 0x10;
inline constexpr TColor MwfPaddingColour = 0x808080;

// Which channels go into an export and how many empty channels are added so
// that programs which know only 4 or 8 channels can show the file.
struct TExportPlan {
    std::array<bool, ChannelMax> Included{}; // channels exported, in channel order
    int On = 0;                              // channels included
    int K = 0;                               // the count that decides the padding
    int Padding = 0;                         // empty channels offered (0 after "No")
    int Records() const { return On + Padding; }
};

// Empty channels for k channels: 1 for 3, 8 - k for 5 to 7, else 0.
int ExportPadding(int k);
// The plan for these on-flags, with k the count that decides the padding.
TExportPlan PlanExport(const std::array<bool, ChannelMax>& on, int k);
// The on-flags of a parameter set's channels below `limit`.
std::array<bool, ChannelMax> ChannelsOn(const TZozerParam& p, int limit = ChannelMax);
// The question offered when the plan has padding: text 19 with k and the
// plural of the padding count (forms of text 21).
QString ExportQuestionText(int k, int padding);

// The samples of an export, copied out of the parameter set's records
// (under SPmutex for the live set) so that the file is written without the
// lock: the screen from its oldest sample to its newest, each once
// (TSampleRec::InTimeOrder of the first channel).
struct TExportSamples {
    uint32_t Filled = 0;      // frames
    std::array<std::vector<float>, ChannelMax> Values; // included channels only, oldest first
};
TExportSamples CopyExportSamples(const TZozerParam& p, const std::array<bool, ChannelMax>& included);

class PelmorExport {
public:
    PelmorExport();
    // Leaves no file behind unless Close() succeeded.
    ~PelmorExport();
    PelmorExport(const PelmorExport&) = delete;
    PelmorExport& operator=(const PelmorExport&) = delete;

    // Creates the temporary file beside `fileName`. False with ErrorText().
    bool Create(const QString& fileName);
    // The rate field: the rate, doubled when more than four channels are
    // exported; WriteHeader halves it again for more than four records.
    void SetSampleRate(uint32_t rate, bool moreThanFour);
    // The next record (a ninth is ignored): name cut to 63 characters.
    void AddChannel(const QString& name, float rangeValue, bool averaging, TColor colour, bool padding);
    // Header, records and the data block head with length 0, from offset 0.
    bool WriteHeader();
    // Frames of the included channels (p zero words after each), the
    // screen from its oldest sample to its newest, each once (the order
    // of the first channel's ring, TSampleRec::InTimeOrder); then the
    // length field is patched.
    bool WriteData(const TZozerParam& p, const std::array<bool, ChannelMax>& included, int padding);
    bool WriteData(const TExportSamples& s, const std::array<bool, ChannelMax>& included, int padding);
    // Flushes the file and gives it its name.
    bool Close();
    // Flushes the whole file to disk: the export is finished. False with
    // ErrorText() (the data could not all be written: nothing left).
    bool Finish();
    // Gives the finished export the name `fileName` (in any folder: copied
    // there when a rename cannot reach it) as the user agreed
    // (platform/agreed_name.h: with `replace` none, only while the name is
    // free). 0; EEXIST when another file stands under the name now; else the
    // errno with ErrorText() naming `fileName` and the reason. Unless it
    // took the name, the export stays finished for another CloseAs.
    int CloseAs(const QString& fileName, const std::optional<platform::FileStamp>& replace);
    // Whether the export is still there to be given a name.
    bool IsOpen() const { return m_file.IsOpen(); }

    int Count() const { return m_count; }
    uint32_t BytesWritten() const { return m_total; }
    const QString& TempPath() const { return m_file.TempPath(); }
    const QString& ErrorText() const { return m_error; }
    const uint8_t* HeaderImage() const { return m_header.data(); }
    const uint8_t* RecordImage(int r) const { return m_records[size_t(r & 7)].data(); }

    // truncate(r x 3 x 307.59766225776684), low 16 bits.
    static uint16_t Scale(float rangeValue);
    // 0x15 up to 1 V/div; above, the decade and the step 2 or 5.
    static uint8_t RangeCode(float rangeValue);

private:
    // value(channel, k): the channel's value in frame k.
    template <typename Value>
    bool WriteFrames(uint32_t frames, const std::array<bool, ChannelMax>& included, int padding, Value value);
    bool Fail(const QString& why);

    std::array<uint8_t, MwfHeaderSize> m_header{};
    std::array<std::array<uint8_t, MwfRecordSize>, MwfMaxRecords> m_records{};
    int m_count = 0;
    uint32_t m_rate = 0;
    uint32_t m_total = 0;
    qint64 m_end = 0;           // where the next frames go (written through the descriptor)
    platform::TAtomicFile m_file;
    QString m_error;
};

} // namespace zozer
