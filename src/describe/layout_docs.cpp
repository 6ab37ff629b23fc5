/*
 * Words the doc lines of blocks and cycles from the block table and collects notes about them.
 * Block lines come in 1251 and pass through utf8 before they are joined to the UTF-8 text around
 * them. The table is held by reference, so it must outlive this object.
 */
#include "describe/layout_docs.h"

#include "describe/layout_literals.h"

namespace vertulan::layout {

std::string LayoutDocs::block(int index) const {
    if (index < 0 || std::size_t(index) >= blocks_.size()) return "";
    return "Блок №" + std::to_string(index) + ": " + utf8(blockLine(blocks_[std::size_t(index)]));
}

std::string LayoutDocs::cycle(const Node& n) const {
    const std::string line = n.block >= 0 && std::size_t(n.block) < blocks_.size()
                                 ? utf8(blockLine(blocks_[std::size_t(n.block)]))
                                 : std::string();
    return "Цикл, блок №" + std::to_string(n.block) + ": " + line + "; проходов: " + std::to_string(n.passes);
}

void LayoutDocs::javascriptNote(int index) {
    note(block(index) + ": такие 64-битные значения среда выполнения JavaScript (её использует Web IDE) "
                        "читает неточно, и проверки значения нет.");
}

}  // namespace vertulan::layout
