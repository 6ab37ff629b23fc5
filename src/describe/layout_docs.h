#pragma once
// The words of a layout: the doc of a block and of a cycle, and the notes,
// what the description cannot say exactly. A note goes both to the user and
// into the document's doc; a doc note (a block that writes nothing) only into
// the doc. A method's doc and notes are made by its own unit with these.
#include <string>
#include <vector>

#include "algorithm/block.h"
#include "describe/layout_plan.h"

namespace vertulan::layout {

class LayoutDocs {
public:
    explicit LayoutDocs(const std::vector<Block>& blocks) : blocks_(blocks) {}

    // "Блок №N: " and the block's line; "" for a block the table does not hold.
    std::string block(int index) const;
    // "Цикл, блок №N: " and the begin block's line, and its passes.
    std::string cycle(const Node& n) const;

    void note(const std::string& s) { notes_.push_back(s); }
    void docNote(const std::string& s) { docNotes_.push_back(s); }
    // A 64-bit value of the block that the JavaScript runtime reads wrong.
    void javascriptNote(int index);

    const std::vector<std::string>& notes() const { return notes_; }
    const std::vector<std::string>& docNotes() const { return docNotes_; }

private:
    const std::vector<Block>& blocks_;
    std::vector<std::string> notes_;
    std::vector<std::string> docNotes_;
};

}  // namespace vertulan::layout
