/*
 * Writes and reads the session's wire records field by field, passing big-endian explicitly on
 * every access, so host byte order does not matter. Also holds pure helpers: the
 * communication-state table, the parameter font lookup and the window's layout arithmetic. Buffers
 * are fixed-size std::arrays or caller pointers, and nothing here checks sizes beyond the checks
 * shown.
 */
#include "pivella/SessionRecords.h"
#include "common/byte_order.h"

#include <algorithm>
#include <cstring>

namespace pivella {

namespace {
constexpr bool kBig = true;
}

void FillModuleRecord(TModuleRecord& r, const TSessionSelection& sel)
{
    uint8_t* p = r.data();
    // Bytes 0, 44 and 88 each empty one text. Only the bytes written here change; every other byte
    // of the record is left as it was.
    p[0] = 0;
    velstra::PutU32(p + 40, static_cast<uint32_t>(sel.manufacturer), kBig);
    p[44] = 0;
    velstra::PutU32(p + 84, static_cast<uint32_t>(sel.car), kBig);
    p[88] = 0;
    velstra::PutU32(p + 128, sel.ecuId, kBig);
    // The type number holds the type times 256: its high byte is the type.
    p[132] = 0;
    // For example, typeNumber 0x0300 (type 3 times 256) stores byte 3 at offset 133, after the
    // zero at 132.
    p[133] = static_cast<uint8_t>((sel.typeNumber >> 8) & 0xFF);
    velstra::PutU16(p + 134, sel.moduleSerial, kBig);
    velstra::PutU16(p + 136, 0, kBig);
    velstra::PutU16(p + 138, 1, kBig);
    velstra::PutU32(p + 140, 0, kBig);
    velstra::PutU32(p + 144, 0, kBig);
}

bool ReadModuleDescriptor(const uint8_t* reply, size_t length, TModuleDescriptor& out)
{
    // Ten bytes are needed: the version at offsets 0..1 and the serial at offsets 6..9.
    if (!reply || length < 10)
        return false;
    out.version = velstra::GetU16(reply, kBig);
    out.serial = velstra::GetU32(reply + 6, kBig);
    return true;
}

void PutStepBlock(uint8_t* b, uint32_t stepOrPhase, uint32_t state, uint32_t unitKey)
{
    // The block is cleared first, so bytes 0..3 and 16..63 end up zero.
    std::memset(b, 0, kStepBlockSize);
    velstra::PutU32(b + 4, stepOrPhase, kBig);
    velstra::PutU32(b + 8, state, kBig);
    velstra::PutU32(b + 12, unitKey, kBig);
}

bool ReadStepReply(const uint8_t* buffer, size_t replyLength, TStepReply& out)
{
    if (!buffer || replyLength == 0)
        return false;
    // Offsets 0 and 8 are read whatever replyLength is, relying on the caller's buffer of at least
    // 64 bytes.
    out.result = static_cast<int32_t>(velstra::GetU32(buffer, kBig));
    out.state = velstra::GetU32(buffer + 8, kBig);
    return true;
}

int32_t MainEntryPresent(const TMainRecord& r, int j)
{
    // An index out of range reads as 0, which means the entry is absent.
    if (j < 0 || j >= kMainEntries)
        return 0;
    // Present words start at offset 8 and text ids at offset 68. For example, entry 2 uses offsets
    // 16 and 76.
    return static_cast<int32_t>(velstra::GetU32(r.data() + 8 + 4 * j, kBig));
}

uint32_t MainEntryTextId(const TMainRecord& r, int j)
{
    if (j < 0 || j >= kMainEntries)
        return 0;
    return velstra::GetU32(r.data() + 68 + 4 * j, kBig);
}

TCommStateLook CommStateLook(int code)
{
    auto dev = [](int n) { return TTextPart{TTextSource::Device, n}; };
    auto prog = [](int n) { return TTextPart{TTextSource::Program, n}; };
    TCommStateLook l;
    // Every code starts out known; only the default case clears it.
    l.known = true;
    switch (code) {
    case 10: l.text = dev(5); l.back = true; l.ok = true; break;
    case 11: l.text = dev(18); l.ok = true; break;
    // The states with waits set to false go on at once instead of waiting for a key.
    case 22: l.text = dev(5); l.suffix = prog(124); l.waits = false; break;
    case 33: l.text = prog(124); l.waits = false; break;
    case 44: l.text = dev(17); l.back = true; break;
    case 55: l.text = dev(62); l.back = true; l.ok = true; break;
    case 66: l.text = dev(22); l.suffix = prog(124); l.waits = false; break;
    case 77: l.text = prog(125); l.back = true; l.ok = true; break;
    case -1: l.text = dev(21); l.back = true; break;
    default: l.known = false; break;
    }
    return l;
}

int ParamFontIndex(int value, int previous)
{
    const auto it = std::find(kParamFontSizes.begin(), kParamFontSizes.end(), value);
    // The first match wins: a value of 16 gives index 2. A value not in the table, such as 10,
    // keeps previous.
    return it == kParamFontSizes.end() ? previous : static_cast<int>(it - kParamFontSizes.begin());
}

TMenuItemPlace PlaceMenuItem(int i, int w, int h)
{
    TMenuItemPlace p;
    // Two columns of eight items. For example, w 800 and h 600 give width 370, height 65 and
    // caption size 18. Item 3 is placed at (20, 227) and item 9 at (410, 81).
    const int width = w / 2 - 30;
    const int height = h / 8 - 10;
    p.captionSize = height * 2 / 7;
    if (i < 8)
        p.rect = QRect(20, i * (height + 8) + 8, width, height);
    else
        p.rect = QRect(w / 2 + 10, (i - 8) * (height + 8) + 8, width, height);
    return p;
}

TForm2Layout FormResizeLayout(int w, int h, int hp, QSize gb1, bool large)
{
    TForm2Layout l;
    // The spinner box is square, 0.7 of the page control's height, truncated. For example, hp 100
    // gives 70, and the page control is then w - 130 wide.
    const int s = static_cast<int>(0.7 * hp);
    l.pageControl = QRect(15, 15, w - s - 60, hp);
    // right() + 1 is the first pixel past the page control, so the spinner sits 15 pixels to its
    // right.
    l.spinnerBox = QRect(l.pageControl.right() + 1 + 15, 15, s, s);
    l.panel = QRect(15, hp + 30, w - 30, h - hp - 45);
    const int pw = l.panel.width(), ph = l.panel.height();
    // groupBox1 is centred horizontally in the panel at top 15. When wider than the panel, its
    // left edge goes negative.
    l.groupBox1 = QRect((pw - gb1.width()) / 2, 15, gb1.width(), gb1.height());
    if (large)
        l.groupBox5 = QRect(15, 15, pw - 30, ph - 30);
    else
        l.groupBox5 = QRect((pw - 577) / 2, 30, 577, 291);
    return l;
}

} // namespace pivella
