#pragma once
// Paints a menu caption with the colours of the menu model's own font tags
// (grey years and undetected units, dark red fault marks). Nothing else in a
// caption is markup: a '<' or '&' of a device name is painted as it stands.
#include <QStyledItemDelegate>

namespace pivella {

class TFontTagDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace pivella
