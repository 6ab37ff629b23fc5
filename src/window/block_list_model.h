#pragma once
// The block list's rows, read straight from the block table: no item per row,
// a rebuild is one model reset, a row's text is made only when it is painted.
#include <QAbstractTableModel>

#include "algorithm/block_table.h"

namespace vertulan {

class BlockListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BlockListModel(const BlockTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // One row with empty text, whatever the table holds.
    void clearRows();
    // One row per used slot, or one empty row for an empty table.
    void rebuild();

    // The text of a row: type code followed by the record; empty for none.
    QString rowText(int row) const;

private:
    const BlockTable& table_;
    int rows_ = 1;
    bool showTable_ = false;
};

}  // namespace vertulan
