#pragma once
// The dialog screen of the classic session (screen kinds 0x1000002 to
// 0x1000005): dictionary lines with device markup and no button, OK, Yes/No
// or Back/Continue, answered with the key the user pressed.
#include "pivella/ScreenText.h"

#include <QStringList>

namespace pivella {

enum : uint32_t {
    kDialogMessage = 0x1000002,    // no button: acknowledged at once
    kDialogQuestion = 0x1000003,   // No / Yes
    kDialogNotice = 0x1000004,     // OK only; keeps the previous lines
    kDialogContinue = 0x1000005,   // Back / Continue
};

// The window's button pictures.
enum class TDialogPicture { None, Yes, No, Ok, Back };

struct TDialogButton {
    bool visible = false;
    QString caption;   // plain text
    TDialogPicture picture = TDialogPicture::None;
};

struct TDialogView {
    TDialogButton left;    // BitBtn51
    TDialogButton right;   // BitBtn52
};

// What the dialog keeps between records and screens.
struct TDialogState {
    QStringList lines;   // Memo3, each line HTML (device markup applied)
    bool large = false;  // GroupBox5 fills the panel
};

// Line items: codes 0x04000003 and 0x04000007; byte 10 of such an item at 6
// marks a large dialog.
bool IsDialogLine(uint32_t code);

// Sets a new dialog screen up: its lines (unless the kind keeps the previous
// ones) and its buttons. `limit` bounds the walk, which ends at the first
// item with code 0. `lookup` is the module dictionary, `mainLookup` the main
// one (owner 1); `lang` gives the text tables' texts.
TDialogView DialogSetUp(uint32_t kind, const uint8_t* record, int limit, const TTextLookup& lookup,
                        const TTextLookup& mainLookup, const std::function<QString(int)>& lang, TDialogState& state);

// The answer of every dialog record.
void DialogAnswer(uint32_t kind, uint8_t* record, int keyState, const TDialogState& state);

} // namespace pivella
