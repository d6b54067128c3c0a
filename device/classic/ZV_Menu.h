#pragma once
// The classic starter's device menu: the image of 128-byte records (command
// 65 or the "Pivella.mnu" cache) parsed through the shared record
// conversion, and the lookups that fill the main window's manufacturer,
// vehicle, type and control-unit lists with HTML-coloured captions. After an
// autodetection the owner lends the detection image as the second image;
// the type and control-unit lookups then mark, grey out or hide entries.
#include "device/menu_record.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velstra::classic {

class CZV_Dict;

// One entry of a list the lookups fill; the caller owns the list.
struct menu_item_t {
    QString Text;       // may hold HTML font tags
    QString Detail;     // HTML shown after the text
    int32_t State = 0;  // 1 listed, 0 empty slot, -1 end mark
    int32_t Index = 0;
    int32_t Key = 0;

    static menu_item_t EndMark() { return {QString(), QString(), -1, -1, 0}; }
};

class CZV_Menu {
public:
    static constexpr int TypeListSize = 128;
    static constexpr size_t MaxListEntries = 255;   // a list holds at most 255 entries and the end mark

    CZV_Menu() = default;
    CZV_Menu(const CZV_Menu&) = delete;
    CZV_Menu& operator=(const CZV_Menu&) = delete;

    // When set, the image's numbers are taken as stored (little-endian).
    bool LittleEndian = false;
    // The parsed records, ended by a type-0 record (RecordCount + 1 records).
    std::vector<menu_line_t> Image;
    int32_t RecordCount = 0;
    bool ShowUndetected = false;
    bool ShowFaultCount = false;
    QString Serial;   // the device information record's text
    QString InfoCode, InfoName, InfoText, InfoDate;
    uint32_t InfoWord1 = 0;   // u32 at 66 of the information record
    uint32_t InfoWord2 = 0;   // u32 at 62

    // Texts 11, 29 and 30 of the program's text tables (Pivella's GetLangText).
    std::function<QString(int)> LangText;
    // The notices the program shows as a box (caption, text): an unknown
    // record type while parsing, and "No data found!" of a lookup without an
    // image. Without a receiver they go to the log.
    std::function<void(const QString& caption, const QString& text)> Notice;

    bool HasImage() const { return !Image.empty(); }
    // Lends another menu's records as the second image (not owned); nullptr
    // or a menu without an image clears it.
    void SetSecondImage(const CZV_Menu* other);
    bool HasSecondImage() const { return !m_second.empty(); }

    // Copies and parses an image: 0 without data (nothing changes), 128 when
    // consistent, -1 when a unit-type record links at or beyond the records
    // present. An image shorter than one record is an empty menu.
    int ParseFile(const uint8_t* data, int length);

    int MENU_Find_Line(int type, uint32_t key, uint32_t key2, menu_line_t* out) const;
    int MENU_Find_Manufact(std::span<menu_item_t> list) const;
    int MENU_Find_Car(std::span<menu_item_t> list, uint32_t manufKey) const;
    // A list of at least 128 entries; -1 for a shorter one.
    int MENU_Find_Type(std::span<menu_item_t> list, uint32_t carKey, const CZV_Dict* dict) const;
    // The same, with the car's record number as its list entry gives it
    // (the entry's index), so that a caller walking a maker's cars does not
    // search the image for each; a number that does not hold the car falls
    // back to the search.
    int MENU_Find_Type(std::span<menu_item_t> list, uint32_t carKey, const CZV_Dict* dict, int carRecord) const;
    int MENU_Sort_Type(std::span<menu_item_t> list) const;
    // The same with the image's order records gathered beforehand
    // (OrderRecords), so that a caller sorting the type lists of many cars
    // walks the image once instead of once a car.
    int MENU_Sort_Type(std::span<menu_item_t> list, std::span<const menu_line_t> orderRecords) const;
    std::vector<menu_line_t> OrderRecords() const;
    int MENU_Find_ECU(std::span<menu_item_t> list, int& position, uint32_t typeKey) const;
    void MENU_Mark_ECU(menu_item_t& entry, uint16_t detected, int16_t faultMark) const;
    void MENU_Get_Content(QStringList& list, bool includeHidden) const;

private:
    std::span<const menu_line_t> Source() const;
    // The control unit a type record links to in the first image; null when
    // the link lies outside the records parsed.
    const menu_line_t* LinkedUnit(const menu_line_t& typeRecord) const;
    QString Lang(int n) const;
    void Notify(const QString& text) const;

    std::span<const menu_line_t> m_second;
};

} // namespace velstra::classic
