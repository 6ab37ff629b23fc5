#pragma once
// What the generator's tests share: a recording host and tables built from
// short descriptions (with the scratch folder and file helpers of the output's tests).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "algorithm/block_table.h"
#include "core/catalogue.h"
#include "core/cp1251.h"
#include "generator/generation_run.h"
#include "output/file_support.h"

namespace vertulan::testing {

struct RecordingHost : RunHost {
    std::vector<Message> messages;
    std::vector<bool> locks;
    std::vector<int> blockBar, fileBar;
    int pendingCalls = 0;
    std::function<void(int)> onPending;  // gets the call number, from 1

    void showMessage(const Message& m) override { messages.push_back(m); }
    void setBlockProgress(int p) override { blockBar.push_back(p); }
    void setFileProgress(int p) override { fileBar.push_back(p); }
    void processPending() override {
        ++pendingCalls;
        if (onPending) onPending(pendingCalls);
    }
    void lockInterface(bool l) override { locks.push_back(l); }

    bool locked() const { return !locks.empty() && locks.back(); }
    // The texts in UTF-8, for readable failures.
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const Message& m : messages) t.push_back(cp1251_to_utf8(m.text));
        return t;
    }
};

// A block from a UTF-8 type code, a UTF-8 method caption and its values.
inline Block blk(std::string_view type, std::string_view method, std::initializer_list<std::string_view> values) {
    std::string record(kSeparator);
    record += W(method);
    for (std::string_view v : values) {
        record += kSeparator;
        record += W(v);
    }
    return {W(type), record};
}
inline Block fixedBlk(std::string_view type, std::string_view v) { return blk(type, "Фиксированное значение", {v}); }
inline Block iterBlk(std::string_view type, std::string_view a, std::string_view b, std::string_view s) {
    return blk(type, "Последовательный перебор", {a, b, s});
}
inline Block randomBlk(std::string_view type, std::string_view n) { return blk(type, "Произвольно чисел/символов", {n}); }
inline Block symbolsBlk(std::string_view type, std::string_view text, std::string_view n) {
    return blk(type, "Строка символов", {text, n});
}
inline Block counterBlk(std::string_view type, std::string_view start, std::string_view step) {
    return blk(type, "Счётчик", {start, step});
}
inline Block beginBlk(std::string_view n) { return blk("Начало ЦИКЛа", "(без метода)", {n}); }
inline Block endBlk() { return blk("Конец ЦИКЛа", "(без метода)", {"0"}); }

inline BlockTable tableOf(const std::vector<Block>& blocks) {
    BlockTable t;
    t.assign(blocks);
    return t;
}

// A run's options writing "Out.bin" into `dir`, replacing a file there when
// `rewrite` is on.
inline RunOptions outBinOptions(const std::filesystem::path& dir, bool rewrite = true) {
    RunOptions options;
    options.directory = dir;
    options.name = "Out";
    options.extension = "bin";
    options.rewrite = rewrite;
    return options;
}

}  // namespace vertulan::testing
