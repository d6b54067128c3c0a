#pragma once
// Pivotra's save dialog of a session's result: the shared dialog with
// Pivotra's texts (see common/ui/SaveErrForm.h for how it is used).
#include "common/ui/SaveErrForm.h"

namespace pivotra {

using velstra::SaveErrResult;
using velstra::SAVEERR_APPEND;
using velstra::SAVEERR_CANCEL;
using velstra::SAVEERR_NEW;

// Pivotra's texts and spacing of the dialog.
velstra::TSaveErrLook SaveErrLook();

class TfrmSaveErr : public velstra::TfrmSaveErr {
public:
    explicit TfrmSaveErr(QWidget* parent = nullptr) : velstra::TfrmSaveErr(SaveErrLook(), parent) {}
};

} // namespace pivotra
