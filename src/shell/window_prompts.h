#pragma once
// The shell's boxes through the window's message box wrapper, so one switch
// scripts every box of the program in tests.
#include "shell/prompts.h"

namespace vertulan {

class WindowMessagePrompts final : public MessagePrompts {
public:
    void show(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
    bool ask(QWidget* parent, const QString& caption, const QString& text) override;
};

}  // namespace vertulan
