#pragma once
// What the screen routines of the session window share: reading the items of
// a screen record (64 bytes each after the header, left big-endian as the
// device sent them), the dictionary lookup of the started module, and the
// device text markup that turns a device text into HTML.
#include "pivella/ScreenExchange.h"
#include "pivella/SessionRecords.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace pivella {

// A dictionary lookup: 1 with the text, -1 with the dictionary's error
// marker text (CZV_Dict::GetText with its owner bound).
using TTextLookup = std::function<int(uint32_t id, QString& out)>;

// The text of an id, whatever the lookup reports (its marker text when it
// has none); empty without a lookup.
QString LookupText(const TTextLookup& lookup, uint32_t id);

// Item fields (item i of the record; the caller keeps i below the bound).
const uint8_t* ScreenItem(const uint8_t* record, int i);
uint32_t ItemCode(const uint8_t* record, int i);          // offset 0
uint16_t ItemFlags(const uint8_t* record, int i);         // offset 6
uint32_t ItemNumber(const uint8_t* record, int i);        // offset 8 (item number or value word)
uint32_t ItemTextId(const uint8_t* record, int i);        // offset 12
uint32_t ItemValueTextId(const uint8_t* record, int i);   // offset 60
// The 40-byte text field at offset 20, up to its first zero byte.
QByteArray ItemTextBytes(const uint8_t* record, int i);
QString ItemText(const uint8_t* record, int i);
inline constexpr size_t kItemTextOffset = 20;
inline constexpr size_t kItemTextField = 40;

// The record's new-screen bit (flags word, host order).
bool IsNewScreen(const uint8_t* record);
void SetAnswer(uint8_t* record, int32_t answer);
void SetStatus(uint8_t* record, uint32_t status);
uint32_t Status(const uint8_t* record);

// Escapes '&', '<' and '>' so that a text shows as written in rich text.
QString EscapeHtml(const QString& text);

// A device text as HTML: the text is escaped first, then line breaks
// ('~', CR LF, CR, LF), the size and colour tags, the alignment tags and
// three TABs become markup. Any other '<' of the text shows as written.
QString DeviceTextToHtml(const QString& text);

// A menu entry's caption (a device text) as rich text: the text is escaped
// first, then only the device's bold tags ("<b>", "</b>", either case)
// become markup. Nothing else of the text can become a tag, so a caption
// never names a picture or a file to load.
QString DeviceCaptionToHtml(const QString& text);
// The same caption as plain text: the device's bold tags left out, every
// other character as written.
QString DeviceCaptionPlainText(const QString& text);

// Delphi-style integer of a text: the number, or `fallback` when the text
// is no integer.
int IntegerOf(const QString& text, int fallback);

} // namespace pivella
