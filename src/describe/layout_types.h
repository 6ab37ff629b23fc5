#pragma once
// The user types of a layout and their `types:` section: a type per cycle
// (its seq made by the walk of layout_seq.h, defined once; with the parameter
// pass_no where values inside follow the pass) and the two types of a Long
// Double (read as its parts, or checked against expected parts). A method
// that needs a type of its own adds a use flag and its text here.
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vertulan::layout {

class LayoutTypes {
public:
    bool has(const std::string& name) const { return names_.count(name) != 0; }
    // A type whose seq is `body` (fields indented by 6); `numbered`: it takes
    // the number of its pass as the parameter pass_no.
    void add(const std::string& name, std::string body, bool numbered);

    void useLongDouble() { longDouble_ = true; }
    void useLongDoubleFixed() { longDoubleFixed_ = true; }

    // "types:" and every type used, in the order they were added after the
    // Long Double types; "" when there is none.
    std::string render(bool bigEndian) const;

private:
    struct Type {
        std::string name;
        std::string body;
        bool numbered = false;
    };
    std::vector<Type> types_;
    std::set<std::string> names_;
    bool longDouble_ = false;
    bool longDoubleFixed_ = false;
};

}  // namespace vertulan::layout
