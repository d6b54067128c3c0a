/*
 * Builds Pivotra's look for the shared save dialog: a text lookup through GetLangText, a text
 * number for each caption, label and button, and the button gap and bottom margin.
 */
#include "pivotra/ui/SaveErrForm.h"
#include "pivotra/Lang.h"

namespace pivotra {

velstra::TSaveErrLook SaveErrLook()
{
    velstra::TSaveErrLook l;
    // Text turns a text number into its string through GetLangText.
    l.Text = [](int n) { return GetLangText(n); };
    l.CommentGroup = 150;
    l.LastUsedGroup = 151;
    l.CommentLabel = 182;
    l.VehicleLabel = 152;
    l.FileLabel = 153;
    l.AppendButton = 68;
    l.CancelButton = 66;
    l.VinLabel = 155;
    l.PlateLabel = 156;
    l.PrintCaption = 149;
    l.PrintButton = 67;
    l.SaveCaption = 148;
    l.NewButton = 69;
    l.NoFileText = 154;
    l.ButtonGap = 12;
    l.BottomMargin = 10;
    return l;
}

} // namespace pivotra
