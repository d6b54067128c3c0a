#pragma once
// The vehicle and control-unit selection without windows: the tree of one
// manufacturer's cars, types and control units built from the menu model
// with the search filter and the marks of an autodetection, the tag helpers
// for the menu's captions, the car's autodetection entry, the type slots the
// list page shows, and the window's selection state.
//
// The menu's captions carry HTML font tags that the menu model writes itself
// (grey years and undetected units, dark red fault marks). Everything else in
// a caption is device text and stays text: ParseFontTags recognises only the
// model's own tags.
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace velstra::classic {
class CZV_Dict;
class CZV_Menu;
struct menu_item_t;
}

namespace pivella {

// The automatic-detection pseudo-type and its type key.
inline constexpr uint16_t kAutodetectTypeNumber = 102;
inline constexpr int32_t kAutodetectTypeKey = kAutodetectTypeNumber * 256;

// Removes tags from a caption, working from the left: at each '<' the text
// before it is kept, the '<' and the character after it are dropped, and
// when a '>' follows, everything up to and including it is dropped too;
// what remains after the last '<' is kept. With firstPart only the text
// before the first '<' comes back (the whole text when there is none).
QString StripTags(const QString& text, bool firstPart = false);

// The name kept for a type or a control unit: its caption before the first
// tag; a caption that starts with a tag (an entry wrapped in grey) gives its
// text with the tags removed.
QString EntryName(const QString& caption);

// Whether the search text occurs in the text, ignoring case. An empty search
// text matches nothing.
bool SearchMatches(const QString& search, const QString& text);

// One run of a caption: plain text in the colour of the font tag around it
// (colour 0 with hasColour false: the view's own colour).
struct TTextRun {
    QString text;
    bool hasColour = false;
    uint32_t rgb = 0;   // 0xRRGGBB
    bool operator==(const TTextRun&) const = default;
};
// Splits a caption into runs. Only '<font color="#RRGGBB">' and '</font>'
// (the menu model's own tags, nested or not) are markup; every other '<',
// '>' or '&' is text, shown as it stands.
std::vector<TTextRun> ParseFontTags(const QString& caption);
// The caption as the user reads it: the runs' texts joined.
QString PlainCaption(const QString& caption);

// One node of the tree. Depth 1 is a car (number: car identifier), 2 a type
// (number: type key), 3 a control unit (number: control-unit identifier).
// The text is the entry's caption followed by its detail.
struct TCarTreeNode {
    QString text;
    int32_t number = 0;
    int depth = 1;
    bool expanded = false;
    std::vector<TCarTreeNode> children;
};

// What a build needs besides the menu.
struct TFillTreeInput {
    uint32_t manufacturer = 0;
    QString search;                                       // txtTreeSearch
    int32_t autodetectedCar = 0;                          // identifier of the autodetected car (0: none)
    const velstra::classic::CZV_Menu* autodetection = nullptr;   // its detection records
    bool hideUndetected = true;                           // mnuHideUndetectedECUs
    bool viewFaults = true;                               // mnuViewFaults
    const velstra::classic::CZV_Dict* dict = nullptr;
};

// Builds the manufacturer's tree. For each car the menu model gets the
// detection records as its second image when the car is the autodetected
// one (else none), and its flags from the two view settings; the last car's
// choice stays in force. Type 102 never gives a type node.
std::vector<TCarTreeNode> FillTree(velstra::classic::CZV_Menu& menu, const TFillTreeInput& in);

// Where the chosen car and control unit stand in a fresh tree: the first
// node, in tree order, that is the chosen control unit under the chosen car
// (select it), or the chosen car itself when the chosen control unit is the
// car's autodetection entry (expand it). Path: row numbers from the top.
struct TTreeRestore {
    enum Kind { None, Select, Expand } kind = None;
    std::vector<int> path;
};
TTreeRestore FindRestore(const std::vector<TCarTreeNode>& tree, int32_t chosenCar, int32_t chosenEcu,
                         int32_t autodetectEcu);

// The car's autodetection entry: the first control unit of its type 102.
// Zero identifier and serial when it has none.
struct TAutodetectEntry {
    int32_t ecu = 0;
    uint16_t moduleSerial = 0;
    bool operator==(const TAutodetectEntry&) const = default;
};
// Looks in the menu's own records (the caller clears the second image).
TAutodetectEntry FindAutodetectEntry(const velstra::classic::CZV_Menu& menu, uint32_t car,
                                     const velstra::classic::CZV_Dict* dict);

// The slots of a type list (128 entries) that the list page shows after its
// prompt: the listed entries 1..126 whose type number is not 102, in slot order.
std::vector<int> ShownTypeSlots(std::span<const velstra::classic::menu_item_t> types);

// The window's choice on the selection panel. An identifier of -1 means
// nothing chosen and differs from every node.
struct TSelectionState {
    QString manufacturerName;
    int32_t manufacturer = 0;
    QString carName;
    int32_t car = 0;
    QString typeText;
    uint16_t typeNumber = 0;   // the type's key: type number x 256
    QString ecuName;
    int32_t ecu = 0;
    uint16_t moduleSerial = 0;
    int typeListPosition = 0;
    TAutodetectEntry autodetect;   // of the chosen car
};

} // namespace pivella
