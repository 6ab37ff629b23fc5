#pragma once
// What a generation run needs from whoever started it: the window, the CLI or a test.
#include "core/message.h"

namespace vertulan {

class RunHost {
public:
    virtual ~RunHost() = default;
    // Shows a message; returns when it is dismissed.
    virtual void showMessage(const Message& message) = 0;
    virtual void setBlockProgress(int percent) = 0;   // 0..100
    virtual void setFileProgress(int percent) = 0;    // 0..100
    // Lets the user interface breathe; a cancel arrives here.
    virtual void processPending() = 0;
    // Locks (true) or unlocks the commands that could change the run's input.
    virtual void lockInterface(bool locked) = 0;
};

}  // namespace vertulan
