// The ".sdf" reader on any bytes: header, the log set filled from it, block
// reads at every decimation and positions from the input, and the mark
// search both ways.
#include "zozer/SdfLog.h"
#include <QBuffer>
#include <cstddef>
#include <cstdint>

using namespace zozer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One log set for every input: its rings are allocated once.
    static TZozerParam* log = new TZozerParam();
    if (size < 4)
        return 0;
    // The first four bytes steer the reads; the rest is the file.
    const uint8_t decimation = data[0] % 6;
    const int64_t position = int64_t(data[1]) * 997 + data[2];
    const int64_t start = int64_t(data[3]) * 131;
    QBuffer stream;
    stream.setData(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
    stream.open(QIODevice::ReadOnly);
    SdfLog reader(log);
    if (reader.ReadLogHeader(&stream) != 0)
        return 0;
    reader.ApplyLogHeader(&stream);
    reader.DecimationIndex = decimation;
    reader.ReadLogBlock(&stream, 0);
    reader.ReadLogBlock(&stream, position);
    reader.ReadLogBlock(&stream, reader.FrameCount() - 1);
    reader.FindLogMark(&stream, 1, start < reader.FrameCount() ? start : 0);
    reader.FindLogMark(&stream, -1, reader.FrameCount());
    return 0;
}
