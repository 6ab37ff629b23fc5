/*
 * Serves the block list as a one-column model over the live table. The row count is a snapshot
 * taken by clearRows or rebuild, while texts are read from the table when asked for, so a change
 * of the table must be followed by rebuild.
 */
#include "window/block_list_model.h"

#include "window/text_bridge.h"

namespace vertulan {

BlockListModel::BlockListModel(const BlockTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

// A valid parent is a cell, and cells have no rows under them.
int BlockListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int BlockListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant BlockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() != 0) return {};
    if (role == Qt::DisplayRole) return rowText(index.row());
    return {};
}

Qt::ItemFlags BlockListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void BlockListModel::clearRows() {
    beginResetModel();
    rows_ = 1;
    showTable_ = false;
    endResetModel();
}

void BlockListModel::rebuild() {
    beginResetModel();
    rows_ = std::max(1, table_.usedCount());
    showTable_ = true;
    endResetModel();
}

QString BlockListModel::rowText(int row) const {
    // An empty table still has row 0, so a row that exists can stand on a free slot and has no
    // text.
    if (!showTable_ || row < 0 || row >= rows_ || row >= kTableSlots) return {};
    const Block& b = table_.slot(row);
    if (b.isFree()) return {};
    return fromCore(blockLine(b));
}

}  // namespace vertulan
