#pragma once
// The archive's print preview: the shared preview window with the archive's
// texts. One window serves every print job of the run.
#include "common/ui/PrintPreview.h"

namespace tomvera {

class TfrmPrint : public velstra::TPrintPreview {
    Q_OBJECT
public:
    explicit TfrmPrint(QWidget* parent = nullptr);

protected:
    velstra::PreviewTexts Texts() const override;
};

} // namespace tomvera
